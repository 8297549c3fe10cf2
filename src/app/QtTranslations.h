#pragma once

#include "app/TranslationFixes.h"

#include <QString>
#include <QTranslator>

namespace tarnivelo::app {

// Qt's own texts in Portuguese: the labels and buttons of the standard dialogs and message boxes, the menus of the
// edit fields. The European catalogue is asked first, the Brazilian one for the texts it lacks, and a few
// corrections before both. They stay installed in the application while the object lives.
class QtTranslations {
public:
    // Loads the catalogues from `folder` and installs those it found; an application object must exist.
    explicit QtTranslations(const QString& folder);
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Qt's own translations folder, where the distribution installs its catalogues.
    static QString systemFolder();

    bool europeanLoaded() const { return m_europeanLoaded; }
    bool brazilianLoaded() const { return m_brazilianLoaded; }

private:
    QTranslator m_brazilian;
    QTranslator m_european;
    TranslationFixes m_fixes;
    bool m_brazilianLoaded = false;
    bool m_europeanLoaded = false;
};

} // namespace tarnivelo::app

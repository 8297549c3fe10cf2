#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace tarnivelo::app {

QtTranslations::QtTranslations(const QString& folder)
{
    // The application asks the translator installed last first: the fallback goes in before the catalogue that
    // must win, and the corrections after both.
    m_brazilianLoaded = m_brazilian.load(QStringLiteral("qtbase_pt_BR"), folder);
    if (m_brazilianLoaded) {
        QCoreApplication::installTranslator(&m_brazilian);
    }
    m_europeanLoaded = m_european.load(QStringLiteral("qt_pt_PT"), folder);
    if (m_europeanLoaded) {
        QCoreApplication::installTranslator(&m_european);
    }
    QCoreApplication::installTranslator(&m_fixes);
}

QString QtTranslations::systemFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

} // namespace tarnivelo::app

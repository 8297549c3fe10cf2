#pragma once

#include <QTranslator>

namespace tarnivelo::app {

// Corrections and additions to Qt's own Portuguese catalogues, installed after them so that they are asked first.
// Any other text goes on to the catalogues.
class TranslationFixes : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

} // namespace tarnivelo::app

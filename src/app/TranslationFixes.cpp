#include "app/TranslationFixes.h"

#include <cstring>

namespace tarnivelo::app {

QString TranslationFixes::translate(const char* context, const char* sourceText, const char*, int) const
{
    // The European catalogue spells the file dialog's filter label "FIcheiros do tipo:".
    if (context && sourceText && std::strcmp(context, "QFileDialog") == 0 &&
        std::strcmp(sourceText, "Files of type:") == 0) {
        return QStringLiteral("Ficheiros do tipo:");
    }
    return {};
}

} // namespace tarnivelo::app

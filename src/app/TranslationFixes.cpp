#include "app/TranslationFixes.h"

#include <cstring>

namespace tarnivelo::app {

namespace {
struct Fix {
    const char* context;
    const char* source;
    const char* text; // UTF-8
};

const Fix kFixes[] = {
    // The European catalogue spells the file dialog's filter label "FIcheiros do tipo:".
    {"QFileDialog", "Files of type:", "Ficheiros do tipo:"},
    // The file dialog's "Tipo" column for folders and drives, which neither catalogue translates.
    {"QAbstractFileIconProvider", "Folder", "Pasta"},
    {"QAbstractFileIconProvider", "Drive", "Unidade"},
};
} // namespace

QString TranslationFixes::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (!context || !sourceText) {
        return {};
    }
    for (const Fix& fix : kFixes) {
        if (std::strcmp(context, fix.context) == 0 && std::strcmp(sourceText, fix.source) == 0) {
            return QString::fromUtf8(fix.text);
        }
    }
    return {};
}

} // namespace tarnivelo::app

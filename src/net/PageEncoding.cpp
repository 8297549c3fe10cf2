/*
 * Walks UTF-16 text and writes each code point as one Latin-1 byte or as a decimal reference,
 * leaving markup characters untouched.
 */
#include "net/PageEncoding.h"

namespace tarnivelo::net {

QByteArray EncodeLatin1Page(const QString& page)
{
    QByteArray out;
    out.reserve(page.size() + 64);
    for (qsizetype i = 0; i < page.size(); ++i) {
        char32_t code = page.at(i).unicode();
        // A pair becomes one reference, not two: D83D DE00 gives 128512. The extra step of i skips
        // the low half.
        if (QChar::isHighSurrogate(code) && i + 1 < page.size() && page.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(page.at(i).unicode(), page.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(code)) {
            code = 0xFFFD; // a lone half of a pair stands for nothing
        }
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            out.append(static_cast<char>(code));
        } else {
            out.append("&#");
            out.append(QByteArray::number(static_cast<quint32>(code)));
            out.append(';');
        }
    }
    return out;
}

} // namespace tarnivelo::net

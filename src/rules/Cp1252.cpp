#include "rules/Cp1252.h"

#include <array>

namespace tarnivelo::rules {

namespace {
// 0x80 to 0x9F; the five bytes the code page leaves undefined map to the C1 control of the same value, so they
// survive a round trip.
constexpr std::array<char16_t, 32> kHigh{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char encodeOne(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}
} // namespace

QString Cp1252::decode(const QByteArray& bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QString Cp1252::decode(const char* data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray Cp1252::encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    encodeTo(text, out);
    return out;
}

void Cp1252::encodeTo(QStringView text, QByteArray& out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one "?" for the whole character
            out.append('?');
            continue;
        }
        out.append(encodeOne(ch.unicode()));
    }
}

bool Cp1252::holds(QStringView text)
{
    for (const QChar ch : text) {
        // A surrogate is half of a character beyond the code page; a "?" written for one is not the "?" typed.
        if (ch.isSurrogate() || (encodeOne(ch.unicode()) == '?' && ch != QLatin1Char('?'))) {
            return false;
        }
    }
    return true;
}

} // namespace tarnivelo::rules

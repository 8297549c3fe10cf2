/*
 * Checks the conversion between QString text and Windows-1252 bytes in both directions, and
 * holds(), which tells beforehand whether a text would survive it. Each of the 256 byte values
 * must come back from a decode followed by an encode, while characters outside the code page turn
 * into question marks. The texts holds() accepts are also put through a real encode and decode.
 */
#include "rules/Cp1252.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(Cp1252, RoundTripsEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    EXPECT_EQ(Cp1252::encode(Cp1252::decode(all)), all);
}

TEST(Cp1252, EuroAndPortugueseLetters)
{
    EXPECT_EQ(Cp1252::decode(QByteArray("\x80", 1)), QString(QChar(0x20AC)));
    // The hex escape ends at the "m", which is no hex digit, so it stands for the single byte
    // 0xF3.
    EXPECT_EQ(Cp1252::encode(QStringLiteral("Económico €")), QByteArray("Econ\xf3mico \x80"));
}

TEST(Cp1252, CharactersOutsideBecomeQuestionMarks)
{
    EXPECT_EQ(Cp1252::encode(QStringLiteral("a\u4e2db")), "a?b");
    EXPECT_EQ(Cp1252::encode(QString::fromUtf8("x\xF0\x9F\x98\x80y")), "x?y"); // one mark for a surrogate pair
}

TEST(Cp1252, HoldsOnlyWhatComesBackAsItIs)
{
    struct Case {
        QString text;
        bool held;
    };
    const Case cases[] = {
        {QStringLiteral("Olá ç € œ ‰ ÿ"), true},
        {QStringLiteral("what? %vdown%"), true}, // a "?" typed is a "?" stored
        {QString(), true},
        {QString(QChar(0x81)), true}, // an undefined byte survives as its C1 control
        {QStringLiteral("Olá 日本"), false},
        {QStringLiteral("✓"), false},
        {QStringLiteral("~/scripts/ключ.sh"), false},
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), false},
        {QString(QChar(0xD800)), false}, // half a character
        {QStringLiteral("Ā"), false},    // just past Latin-1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252::holds(c.text), c.held) << c.text.toStdString();
        // A refused text is not converted: "✓" would come back as "?".
        if (c.held) {
            EXPECT_EQ(Cp1252::decode(Cp1252::encode(c.text)), c.text) << c.text.toStdString();
        }
    }
}

/*
 * Checks the text forms of durations, money, counts, byte sizes and speeds. Thousands are grouped
 * with a space, except in the plain money form, and rounding happens on the decimal digits before
 * grouping. Units are chosen from the unrounded value, so a figure just under a limit can show as
 * 1 024.00 of the smaller unit.
 */
#include "rules/Formatting.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(Formatting, Duration)
{
    // 65536 hours is one more than 16 bits can hold, so the count wraps to 00. The product, 235
    // 929 600 seconds, still fits in a quint32.
    const std::pair<quint32, const char*> cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},      {3725, "01:02:05"},           {86399, "23:59:59"},
        {86400, "24:00:00"}, {360000, "100:00:00"}, {65536u * 3600u, "00:00:00"}, // the hours are a 16-bit count
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(FormatDuration(seconds), QString::fromLatin1(text)) << seconds;
    }
}

TEST(Formatting, MoneyAndCount)
{
    EXPECT_EQ(FormatMoney(0), "0.00");
    EXPECT_EQ(FormatMoney(1234.5), "1 234.50");
    EXPECT_EQ(FormatMoney(1234567.891), "1 234 567.89");
    EXPECT_EQ(FormatMoney(-1234.5), "-1 234.50");
    // Rounding can add a digit: 999.999 becomes 1000.00 first and only then gets its separator.
    EXPECT_EQ(FormatMoney(999.999), "1 000.00");
    EXPECT_EQ(FormatCount(999.6), "1 000");
    EXPECT_EQ(FormatCount(123456789), "123 456 789");
    // At 200.482 escudos to the euro, 5 gives 1002.41, shown without decimals.
    EXPECT_EQ(FormatEscudos(5), "1 002$");
}

// Money is rounded on its decimal digits, half away from zero, not on the binary value below them (0.015 is held
// as 0.01499999...).
TEST(Formatting, MoneyRoundsTheDecimalValueHalfAwayFromZero)
{
    // A value that rounds to zero loses its sign, so -0.001 shows as 0.00, not -0.00.
    const struct {
        double value;
        const char* money;
        const char* plain; // the machine-read form: no thousands separator
    } cases[] = {
        {0.015, "0.02", "0.02"},
        {1.005, "1.01", "1.01"},
        {0.105, "0.11", "0.11"},
        {0.025, "0.03", "0.03"},
        {-0.015, "-0.02", "-0.02"},
        {0.005, "0.01", "0.01"},
        {0.0049, "0.00", "0.00"},
        {-0.001, "0.00", "0.00"},
        {2.675, "2.68", "2.68"},
        {999.995, "1 000.00", "1000.00"},
        {1234567.891, "1 234 567.89", "1234567.89"},
        {0.1 + 0.2, "0.30", "0.30"},
        {1e15 + 0.5, "1 000 000 000 000 000.00", "1000000000000000.00"}, // 15 digits: the half is beyond them
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMoney(c.value), QString::fromLatin1(c.money)) << c.value;
        EXPECT_EQ(FormatMoneyPlain(c.value), QString::fromLatin1(c.plain)) << c.value;
    }
    EXPECT_EQ(FormatCount(2.5), "3");
    EXPECT_EQ(FormatCount(-2.5), "-3");
    EXPECT_EQ(FormatEscudos(0.0025), "1$"); // 0.501205 escudos
}

TEST(Formatting, Bytes)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1 023 B"},
        {1024, "1.00 KB"},
        {1572864, "1.50 MB"},
        {1073741823, "1 024.00 MB"}, // rounds up but stays in the MB branch
        {1073741824, "1.00 GB"},
        {-5, "-5 B"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatBytes(bytes), QString::fromLatin1(text)) << bytes;
    }
}

TEST(Formatting, Speed)
{
    // Speeds start at KB/s, with no plain byte form: 512 / 1024 = 0.50.
    EXPECT_EQ(FormatSpeed(512), "0.50 KB/s");
    EXPECT_EQ(FormatSpeed(1048575), "1 024.00 KB/s");
    EXPECT_EQ(FormatSpeed(1048576), "1.00 MB/s");
}

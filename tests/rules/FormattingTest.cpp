#include "rules/Formatting.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(Formatting, Duration)
{
    const std::pair<quint32, const char*> cases[] = {
        {0, "00:00:00"},         {59, "00:00:59"},   {3725, "01:02:05"},
        {86399, "23:59:59"},     {86400, "24:00:00"}, {360000, "100:00:00"},
        {65536u * 3600u, "00:00:00"}, // the hours are a 16-bit count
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
    EXPECT_EQ(FormatMoney(999.999), "1 000.00");
    EXPECT_EQ(FormatCount(999.6), "1 000");
    EXPECT_EQ(FormatCount(123456789), "123 456 789");
    EXPECT_EQ(FormatEscudos(5), "1 002$");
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
    EXPECT_EQ(FormatSpeed(512), "0.50 KB/s");
    EXPECT_EQ(FormatSpeed(1048575), "1 024.00 KB/s");
    EXPECT_EQ(FormatSpeed(1048576), "1.00 MB/s");
}

#include "MeterFixture.h"

#include "support/SmallDisk.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tarnivelo::e2e;

namespace {

enum class Fault { ReadOnly, Full };

class WriteRefusalTest : public MeterTest, public ::testing::WithParamInterface<Fault> {
protected:
    bool begin(tarnivelo::testsupport::SmallDisk& disk)
    {
        return GetParam() == Fault::ReadOnly ? disk.setReadOnly(true) : disk.fill();
    }
    bool end(tarnivelo::testsupport::SmallDisk& disk)
    {
        return GetParam() == Fault::ReadOnly ? disk.setReadOnly(false) : disk.release();
    }
};

// The data folder stops taking writes for more than a minute during a connection, and the box that says so is
// left unanswered (the real Qt boxes, on a display nobody looks at): the meter still counts and publishes every
// second, and the connection that spans the fault is logged whole, once, with the month holding it.
TEST_P(WriteRefusalTest, TheMeterCountsEverySecondThroughARefusedWriteAndLogsTheWholeConnection)
{
    tarnivelo::testsupport::SmallDisk disk(4096);
    if (!disk.problem().isEmpty()) {
        GTEST_SKIP() << disk.problem().toStdString();
    }
    moveDataFolder(disk.folder());
    QProcessEnvironment realBoxes;
    realBoxes.insert(QStringLiteral("TARNIVELO_TEST_ANSWERS"), QString());
    Meter& meter = startMeter(realBoxes);
    ASSERT_FALSE(HasFailure());
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);

    qint64 up = sendTraffic(20, 1000);
    ASSERT_TRUE(begin(disk));
    m_catcher.lines.clear();
    QElapsedTimer faulty;
    faulty.start();
    while (faulty.elapsed() < 75'000) {
        up += sendTraffic(10, 1000);
        QTest::qWait(5000);
    }
    const QStringList during = m_catcher.lines;
    ASSERT_TRUE(end(disk));
    EXPECT_TRUE(meter.errors().contains(QStringLiteral("write of tarnivelo.ini failed")))
        << "no write was refused; errors: " << meter.errors().toStdString();

    // A line every second throughout: the connection's duration never stands still or jumps.
    ASSERT_GE(during.size(), 70) << "data lines during the fault: " << during.size();
    qint64 previous = -1;
    for (const QString& line : during) {
        const qint64 duration = seconds(line.split(QLatin1Char(';')).value(2));
        if (previous >= 0) {
            EXPECT_GE(duration - previous, 1) << "the same second twice: " << line.toStdString();
            EXPECT_LE(duration - previous, 2) << "the count stood still before: " << line.toStdString();
        }
        previous = duration;
    }
    ASSERT_GE(previous, 75);

    // Writes work again: the connection ends and is logged whole, its bytes and every second of it.
    up += sendTraffic(10, 1000);
    const QString last = waitForLine(
        [&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up && seconds(f[2]) > previous; },
        5000);
    ASSERT_FALSE(last.isEmpty()) << "the traffic after the fault never reached the data line";
    const qint64 lastDuration = seconds(last.split(QLatin1Char(';'))[2]);
    const QStringList f = endAndReadTheOneLogLine(meter);
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], first[0]);
    EXPECT_EQ(f[1], first[1]);
    EXPECT_GE(seconds(f[2]), lastDuration);
    EXPECT_LE(seconds(f[2]), lastDuration + 2);
    EXPECT_GE(f[7].toLongLong(), up);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    EXPECT_EQ(settingsValue(QStringLiteral("totdownload")), f[6]);
    EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), seconds(f[2]));
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("0"));
    EXPECT_TRUE(meter.running());
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteRefusalTest, ::testing::Values(Fault::ReadOnly, Fault::Full),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return info.param == Fault::ReadOnly ? std::string("ReadOnlyFolder")
                                                                  : std::string("FullDisk");
                         });

} // namespace

#include "MeterFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <array>
#include <ostream>

using namespace tarnivelo::e2e;

namespace {

constexpr std::array<const char*, 6> kCounters{"download", "upload", "downnac", "upnac", "downint", "upint"};

// A month's or a day's counters, counted and all, in the order of kCounters.
struct Usage {
    std::array<qint64, 6> counted{};
    std::array<qint64, 6> all{};
    bool operator==(const Usage&) const = default;
};

Usage usageOf(const QJsonObject& item)
{
    Usage usage;
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
        const QString name = QLatin1String(kCounters[i]);
        usage.counted[i] = item[QStringLiteral("counted")].toObject()[name].toInteger(-1);
        usage.all[i] = item[QStringLiteral("all")].toObject()[name].toInteger(-1);
    }
    return usage;
}

// The days of a history document, summed, and each one's usage by its date.
struct Days {
    bool valid = false;
    Usage sum;
    QMap<QDate, Usage> byDate;
};

Days daysOf(const QByteArray& document)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    Days days;
    if (error.error != QJsonParseError::NoError || !json[QStringLiteral("days")].isArray()) {
        return days;
    }
    days.valid = true;
    for (const QJsonValue& value : json[QStringLiteral("days")].toArray()) {
        const QJsonObject item = value.toObject();
        const Usage usage = usageOf(item);
        for (std::size_t i = 0; i < kCounters.size(); ++i) {
            days.sum.counted[i] += usage.counted[i];
            days.sum.all[i] += usage.all[i];
        }
        days.byDate[QDate::fromString(item[QStringLiteral("start")].toString(), Qt::ISODate)] = usage;
    }
    return days;
}

std::string describe(const Usage& usage)
{
    QStringList parts;
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
        parts << QStringLiteral("%1 %2/%3").arg(QLatin1String(kCounters[i])).arg(usage.counted[i]).arg(usage.all[i]);
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

// As googletest prints a usage that differs: counted/all of each counter.
void PrintTo(const Usage& usage, std::ostream* os)
{
    *os << describe(usage);
}

// libfaketime, wherever the system's packages put it.
QString fakeTimeLibrary()
{
    QStringList candidates;
    for (const QString& lib : {QStringLiteral("/usr/lib"), QStringLiteral("/usr/local/lib")}) {
        candidates << lib + QStringLiteral("/faketime/libfaketime.so.1");
        for (const QString& arch : QDir(lib).entryList({QStringLiteral("*-linux-*")}, QDir::Dirs)) {
            candidates << lib + QLatin1Char('/') + arch + QStringLiteral("/faketime/libfaketime.so.1");
        }
    }
    for (const QString& path : candidates) {
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

// The meter under a clock the test sets ahead and back while it runs: the system clock of a machine whose time was
// wrong for a while (a dead clock battery, a time server that answered wrongly) and then put right.
class WrongClockTest : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_library = fakeTimeLibrary();
        if (m_library.isEmpty()) {
            GTEST_SKIP() << "libfaketime is missing (package libfaketime; scripts/setup test installs it)";
        }
        m_offsetFile = m_root.filePath(QStringLiteral("clock-offset"));
        setOffset("+0");
    }

    // The offset of the meter's wall clock from the real one, in libfaketime's notation; read at each reading of the
    // clock, since the cache is off. Replaced whole, so that no reading finds the file half written.
    void setOffset(const char* offset)
    {
        QSaveFile file(m_offsetFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(offset) + '\n');
        ASSERT_TRUE(file.commit());
    }

    QProcessEnvironment fakeClock() const
    {
        QProcessEnvironment env;
        // A program built with AddressSanitizer refuses to run unless its runtime is the first library loaded.
        const QString sanitizer = addressSanitizerRuntime();
        env.insert(QStringLiteral("LD_PRELOAD"), sanitizer.isEmpty() ? m_library : sanitizer + u' ' + m_library);
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), m_offsetFile);
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        // The clock that times the ticks runs on: a machine's monotonic clock never jumps with the date.
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Nor do the times the files already carry change when the date is set.
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        return env;
    }

    // The AddressSanitizer runtime the program links, as the loader finds it; empty in a plain build.
    QString addressSanitizerRuntime() const
    {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {m_exe});
        if (!ldd.waitForFinished(10'000)) {
            ldd.kill();
            ldd.waitForFinished();
            return {};
        }
        static const QRegularExpression runtime(QStringLiteral("libasan\\.so\\S* => (\\S+)"));
        const QRegularExpressionMatch match = runtime.match(QString::fromLocal8Bit(ldd.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    void enableServer()
    {
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("activhttp=1\r\nhttpport=888\r\n");
    }

    // A document of the meter's server, asked on its own machine: the veth is gone by then.
    QByteArray fetch(const QString& path) const
    {
        QProcess curl;
        curl.start(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), m_nsA, QStringLiteral("curl"),
                    QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--max-time"), QStringLiteral("10"),
                    QStringLiteral("http://127.0.0.1:888") + path});
        if (!curl.waitForFinished(15'000)) {
            curl.kill();
            curl.waitForFinished();
            return {};
        }
        return curl.exitCode() == 0 ? curl.readAllStandardOutput() : QByteArray();
    }

    // Sends a stretch of traffic both ways and waits until the meter has counted it; the payload bytes sent.
    qint64 stretch(int count, int size, qint64& upSoFar, qint64& downSoFar)
    {
        const qint64 up = sendTraffic(count, size);
        const qint64 down = sendTraffic(count, size, true);
        upSoFar += up;
        downSoFar += down;
        const QString line = waitForLine(
            [&](const QStringList& f) {
                return f.size() == 15 && f[5].toLongLong() >= upSoFar && f[4].toLongLong() >= downSoFar;
            },
            5000);
        EXPECT_FALSE(line.isEmpty()) << "the meter did not count the traffic of the stretch";
        return up + down;
    }

    // The month's totals as the settings file keeps them: all the traffic is written only where it differs from
    // the counted.
    Usage monthOfSettings() const
    {
        Usage usage;
        for (std::size_t i = 0; i < kCounters.size(); ++i) {
            const QString name = QLatin1String(kCounters[i]);
            const QString counted = settingsValue(QStringLiteral("tot") + name);
            const QString all = settingsValue(QStringLiteral("totc") + name);
            usage.counted[i] = counted.toLongLong();
            usage.all[i] = all.isEmpty() ? usage.counted[i] : all.toLongLong();
        }
        return usage;
    }

    QString m_library;
    QString m_offsetFile;
};

TEST_F(WrongClockTest, DaysWrittenWhileTheClockWasAheadAddUpToTheMonth)
{
    // diareset=0 (the fixture's settings): no automatic reset, whatever the days the clock shows.
    ASSERT_EQ(settingsValue(QStringLiteral("diareset")), QStringLiteral("0"));
    enableServer();
    Meter& meter = startMeter(fakeClock());
    ASSERT_FALSE(HasFailure()) << meter.errors().toStdString();
    ASSERT_EQ(waitForConnection().size(), 15);
    const QDate today = QDate::currentDate();

    qint64 up = 0;
    qint64 down = 0;
    stretch(20, 1000, up, down);

    // Two days ahead for a few seconds of traffic; a tick passes first, so that the traffic meets the new date.
    setOffset("+2d");
    collectLines(1500);
    stretch(30, 1100, up, down);
    collectLines(2000);
    stretch(10, 900, up, down);

    // The clock put right: what comes now is today's.
    setOffset("+0");
    collectLines(1500);
    const qint64 afterwards = stretch(40, 1200, up, down);
    ASSERT_FALSE(HasFailure());

    const QStringList log = endAndReadTheOneLogLine(meter);
    ASSERT_EQ(log.size(), 13);
    const Usage month = monthOfSettings();
    EXPECT_GE(month.all[0] + month.all[1], up + down) << describe(month);

    const QByteArray status = fetch(QStringLiteral("/status.json"));
    const QJsonObject statusMonth = QJsonDocument::fromJson(status)[QStringLiteral("month")].toObject();
    EXPECT_EQ(usageOf(statusMonth), month) << status.constData();

    const QByteArray document = fetch(QStringLiteral("/history.json"));
    const Days page = daysOf(document);
    ASSERT_TRUE(page.valid) << document.constData();
    EXPECT_EQ(page.sum, month) << document.constData();
    EXPECT_TRUE(page.byDate.contains(today.addDays(2))) << document.constData();
    ASSERT_TRUE(page.byDate.contains(today)) << document.constData();
    const Usage& todays = page.byDate[today];
    EXPECT_GE(todays.all[0] + todays.all[1], afterwards) << describe(todays);
    EXPECT_GE(todays.counted[0] + todays.counted[1], afterwards) << describe(todays);

    const VerbResult verb = runVerb({QStringLiteral("historico"), QStringLiteral("dias"), QStringLiteral("--json")});
    ASSERT_TRUE(verb.finished);
    ASSERT_EQ(verb.exitCode, 0) << verb.errors.toStdString();
    const Days listed = daysOf(verb.output);
    ASSERT_TRUE(listed.valid) << verb.output.constData();
    EXPECT_EQ(listed.sum, month) << verb.output.constData();
    EXPECT_TRUE(listed.byDate.contains(today.addDays(2))) << verb.output.constData();
    EXPECT_EQ(listed.byDate.value(today), todays);
}

} // namespace

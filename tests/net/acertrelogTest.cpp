/*
 * Checks the SNTP arithmetic on fixed packets, then a whole clock-setting job against time servers
 * on loopback. The pure tests build packets with reply() and pass them to CheckSntpReply() with
 * chosen T1 and T4, so no real clock is involved. The job tests go through runJob(), which gives
 * the job a setter that records the asked time instead of setting the clock, pumps events until
 * the job reports its end, and returns a copy of what was recorded. The last test does the same
 * against a real chronyd, and is skipped where that cannot be started.
 */
#include "net/FakeTimeServer.h"
#include "net/Sntp.h"
#include "net/SntpClient.h"
#include "net/thacertrelog.h"
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnivelo;
using namespace std::chrono_literals;
using nettest::FakeTimeServer;
using nettest::reply;

namespace {

// Times here are whole nanoseconds since 1970 in a qint64, so sums such as t1 + 10'010 * kMs stay
// exact.
constexpr qint64 kS = 1'000'000'000;
constexpr qint64 kMs = 1'000'000;

// Each pair is checked in both directions, so the bare 32-bit seconds must be read back into the
// right era: 0xFFFFFFFF is the last second of era 0 and 0 is the first of era 1, not 1900.
TEST(NtpTimestamp, ConvertsBothEras)
{
    const std::pair<qint64, quint64> cases[] = {
        {0, 0x83AA7E80'00000000ull},                  // 1970-01-01 is 2208988800 s after 1900
        {kS / 2, 0x83AA7E80'80000000ull},             // half a second is half the fraction
        {1'700'000'000 * kS, 0xE8FE6F80'00000000ull}, // 2023-11-14
        {2'085'978'495 * kS, 0xFFFFFFFF'00000000ull}, // the last second of era 0
        {2'085'978'496 * kS, 0x00000000'00000000ull}, // 2036-02-07 06:28:16: era 1 begins
        {2'085'978'497 * kS + kS / 4, 0x00000001'40000000ull},
    };
    for (const auto& [unixNs, ntp] : cases) {
        EXPECT_EQ(net::ToNtpTimestamp(unixNs), ntp) << unixNs;
        EXPECT_EQ(net::FromNtpTimestamp(ntp), unixNs) << unixNs;
    }
    // One step of the fraction is 2^-32 s, about 0.23 ns, so nanoseconds can survive the round
    // trip, but only with rounding. 123456789 ns is 530242871.22 steps; cutting off in both
    // directions would come back as 123456788.
    const qint64 odd = 1'765'000'000 * kS + 123'456'789;
    EXPECT_EQ(net::FromNtpTimestamp(net::ToNtpTimestamp(odd)), odd);
}

TEST(SntpRequest, IsAVersionFourClientPacketWithOurTransmitTime)
{
    // Eight different bytes as the transmit time show a swapped byte order, which a symmetric
    // value would hide. They belong in the last 8 of the 48 bytes, in network order, with zeros
    // between them and the first byte.
    const QByteArray packet = net::BuildSntpRequest(0x0102030405060708ull);
    ASSERT_EQ(packet.size(), 48);
    EXPECT_EQ(static_cast<unsigned char>(packet[0]), 0x23); // LI 0, VN 4, mode 3
    EXPECT_EQ(packet.sliced(40), QByteArray::fromHex("0102030405060708"));
    EXPECT_EQ(packet.sliced(1, 39), QByteArray(39, '\0'));
}

// The offset is ((T2 - T1) + (T3 - T4)) / 2 and the delay (T4 - T1) - (T3 - T2). For the slow
// clock that is (10.010 + 9.981) / 2 = 9.9955 s and 30 - 1 = 29 ms.
TEST(SntpReply, ChecksAndOffsets)
{
    const qint64 t1 = 1'765'000'000 * kS;
    const quint64 origin = net::ToNtpTimestamp(t1);
    struct Case {
        const char* what;
        QByteArray packet;
        qint64 t4;
        net::SntpVerdict verdict;
        qint64 offset;
        qint64 delay;
    };
    // Good needs mode 4 or 5, and a leap value of 1 does not spoil it, while 3 does. The wrong
    // origin differs by a single fraction step, so the comparison has to be exact. The 47-byte
    // packet is one byte short of the minimum.
    const Case cases[] = {
        // Local clock 10 s slow: T2 = T1 + 10.010, T3 = T2 + 0.001, T4 = T1 + 0.030.
        {"slow clock", reply(0, 4, 2, origin, t1 + 10'010 * kMs, t1 + 10'011 * kMs), t1 + 30 * kMs,
         net::SntpVerdict::Good, 9'995'500'000, 29 * kMs},
        // Local clock an hour fast.
        {"fast clock", reply(0, 4, 1, origin, t1 - 3'599'998 * kMs, t1 - 3'599'997 * kMs), t1 + 10 * kMs,
         net::SntpVerdict::Good, -3'600'002'500'000, 9 * kMs},
        {"leap warning only", reply(1, 4, 3, origin, t1 + 5 * kMs, t1 + 5 * kMs), t1 + 10 * kMs, net::SntpVerdict::Good,
         0, 10 * kMs},
        {"broadcast mode", reply(0, 5, 3, origin, t1 + 5 * kMs, t1 + 5 * kMs), t1 + 10 * kMs, net::SntpVerdict::Good, 0,
         10 * kMs},
        {"kiss-o'-death", reply(0, 4, 0, origin, t1, t1, "RATE"), t1 + kMs, net::SntpVerdict::KissOfDeath, 0, 0},
        {"unsynchronised", reply(3, 4, 2, origin, t1, t1), t1 + kMs, net::SntpVerdict::Unsynchronised, 0, 0},
        {"stratum 16", reply(0, 4, 16, origin, t1, t1), t1 + kMs, net::SntpVerdict::Unsynchronised, 0, 0},
        {"wrong origin", reply(0, 4, 2, origin + 1, t1, t1), t1 + kMs, net::SntpVerdict::WrongOrigin, 0, 0},
        {"client mode", reply(0, 3, 2, origin, t1, t1), t1 + kMs, net::SntpVerdict::WrongMode, 0, 0},
        {"no transmit time", reply(0, 4, 2, origin, t1, 0), t1 + kMs, net::SntpVerdict::NoTransmitTime, 0, 0},
        {"short", reply(0, 4, 2, origin, t1, t1).first(47), t1 + kMs, net::SntpVerdict::TooShort, 0, 0},
    };
    for (const Case& c : cases) {
        const net::SntpAnswer a = net::CheckSntpReply(c.packet, origin, t1, c.t4);
        EXPECT_EQ(a.verdict, c.verdict) << c.what;
        // Offset and delay count only for a Good verdict; the zeros in the other rows are
        // placeholders and are not compared.
        if (c.verdict == net::SntpVerdict::Good) {
            // Nanosecond rounding of the 32-bit fractions.
            EXPECT_NEAR(double(a.offsetNs), double(c.offset), 2.0) << c.what;
            EXPECT_NEAR(double(a.delayNs), double(c.delay), 2.0) << c.what;
        }
    }
    EXPECT_EQ(net::CheckSntpReply(reply(0, 4, 0, origin, t1, t1, "DENY"), origin, t1, t1).kissCode,
              QStringLiteral("DENY"));
}

// What a finished job reported, and the times its setter was asked to set.
struct Outcome {
    bool ended = false;
    bool synced = false;
    // Value of the begun flag at the moment ended arrived, so it proves the order of the two
    // signals.
    bool begunFirst = false;
    bool endedInMainThread = false;
    std::vector<qint64> set;      // the times asked for
    std::vector<qint64> setAtNow; // the local clock when asked
    qint64 elapsedMs = 0;
};

// Runs one job to its end. The setter holds shared pointers to the outcome and its mutex, so both
// live as long as the job keeps the setter, even after this function has returned. A false
// setterAgrees plays a system that refuses to set the clock.
Outcome runJob(const QString& server, int port, int timeoutMs, bool setterAgrees = true)
{
    auto outcome = std::make_shared<Outcome>();
    auto mutex = std::make_shared<std::mutex>();
    auto* job = new net::thacertrelog(server, port, timeoutMs, [outcome, mutex, setterAgrees](qint64 unixNs) {
        std::lock_guard lock(*mutex);
        outcome->set.push_back(unixNs);
        // Read in the same call as the asked time: the difference of the two is the correction
        // itself, whatever time the job took before.
        outcome->setAtNow.push_back(net::RealtimeNs());
        return setterAgrees;
    });
    bool begun = false;
    QObject::connect(job, &net::NetJob::begun, [&] { begun = true; });
    QObject::connect(job, &net::NetJob::ended, [&, outcome](bool synced) {
        outcome->ended = true;
        outcome->synced = synced;
        outcome->begunFirst = begun;
        outcome->endedInMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QElapsedTimer timer;
    timer.start();
    job->start();
    // No events are processed between start() and this check, so begun has to come during start()
    // itself.
    EXPECT_TRUE(begun);
    testsupport::waitFor(
        [&] {
            // Pumping inside the condition lets a queued ended signal arrive while waitFor()
            // polls; without it the wait would run to its limit.
            QCoreApplication::processEvents();
            return outcome->ended;
        },
        30s);
    outcome->elapsedMs = timer.elapsed();
    // Let the job's deferred deletion run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The copy is made under the lock the setter takes, so the vectors are not read while it
    // appends to them.
    std::lock_guard lock(*mutex);
    return *outcome;
}

// The server runs an hour ahead of the local clock. The time asked for must therefore lie 3600 s
// past the local time read in the setter, give or take 50 ms, and one request must be enough.
TEST(ClockSetting, TakesTheServersTimeCorrectedForTheRoundTrip)
{
    FakeTimeServer server(FakeTimeServer::Mode::Offset, 3600 * kS);
    const Outcome o = runJob(QStringLiteral("127.0.0.1"), server.port(), 2000);
    ASSERT_TRUE(o.ended);
    EXPECT_TRUE(o.synced);
    EXPECT_TRUE(o.begunFirst);
    EXPECT_TRUE(o.endedInMainThread);
    ASSERT_EQ(o.set.size(), 1u);
    EXPECT_NEAR(double(o.set[0] - o.setAtNow[0]), double(3600 * kS), double(50 * kMs));
    EXPECT_EQ(server.requests(), 1);
}

// Each case must end with synced false, and with a willing setter the setter must not even be
// called.
TEST(ClockSetting, FailsWithoutSettingTheClock)
{
    FakeTimeServer kiss(FakeTimeServer::Mode::KissOfDeath);
    FakeTimeServer forged(FakeTimeServer::Mode::WrongOrigin);
    FakeTimeServer silent(FakeTimeServer::Mode::Silent);
    FakeTimeServer good(FakeTimeServer::Mode::Offset);
    const int timeoutMs = 400;
    struct Case {
        const char* what;
        QString server;
        int port;
        bool setterAgrees;
        // True where the job has to keep listening until timeoutMs: a reply with the wrong origin
        // is passed over like silence, so it cannot end the query early. False only leaves the
        // lower limit unchecked.
        bool waitsOutTheTimeout;
    };
    // A port nobody serves: a closed one of ours.
    int closedPort = 0;
    {
        FakeTimeServer gone(FakeTimeServer::Mode::Silent);
        closedPort = gone.port();
    }
    const Case cases[] = {
        {"kiss-o'-death", QStringLiteral("127.0.0.1"), kiss.port(), true, false},
        {"wrong origin", QStringLiteral("127.0.0.1"), forged.port(), true, true},
        {"no answer", QStringLiteral("127.0.0.1"), silent.port(), true, true},
        {"nobody there", QStringLiteral("127.0.0.1"), closedPort, true, false},
        {"no server name", QString(), 123, true, false},
        {"no right to set the clock", QStringLiteral("127.0.0.1"), good.port(), false, false},
    };
    for (const Case& c : cases) {
        const Outcome o = runJob(c.server, c.port, timeoutMs, c.setterAgrees);
        EXPECT_TRUE(o.ended) << c.what;
        EXPECT_FALSE(o.synced) << c.what;
        EXPECT_TRUE(o.begunFirst) << c.what;
        // The refusing setter is left out because it is reached: it records the time and then
        // returns false.
        if (c.setterAgrees) {
            EXPECT_TRUE(o.set.empty()) << c.what;
        }
        if (c.waitsOutTheTimeout) {
            EXPECT_GE(o.elapsedMs, timeoutMs) << c.what;
        }
        // Far above the 400 ms timeout, to allow for a slow machine, yet below the 30 s after
        // which runJob() gives up.
        EXPECT_LT(o.elapsedMs, 10'000) << c.what;
    }
}

// chronyd from Debian on loopback, serving its own clock (-x: it never touches the machine's).
class Chronyd {
public:
    // Gives the reason chronyd cannot run here, or an empty string when it can. The search covers
    // only /usr/sbin, the folder the constructor starts it from.
    static QString unavailable()
    {
        if (::geteuid() != 0) {
            return QStringLiteral("chronyd needs root to start");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("chronyd"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            return QStringLiteral("chronyd (package chrony) is missing");
        }
        return {};
    }

    Chronyd()
    {
        // A free UDP port, taken back for chronyd.
        {
            // The probe must be destroyed before chronyd starts, or the port would still be taken;
            // hence the inner block.
            FakeTimeServer probe(FakeTimeServer::Mode::Silent);
            m_port = probe.port();
        }
        const QString folder = m_dir.path();
        QFile conf(folder + QStringLiteral("/chrony.conf"));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        // "local stratum 8" makes chronyd serve time without any source of its own; otherwise its
        // replies would count as unsynchronised. "cmdport 0" keeps it from opening a command port.
        conf.write(QStringLiteral("port %1\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\ncmdport 0\n"
                                  "pidfile %2/chronyd.pid\ndriftfile %2/drift\n")
                       .arg(m_port)
                       .arg(folder)
                       .toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -d keeps chronyd in the foreground, so m_process stays the real daemon and can stop it,
        // and sends its messages to the stderr that output() reads.
        m_process.start(QStringLiteral("/usr/sbin/chronyd"),
                        {QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("-f"), conf.fileName()});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~Chronyd()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    int port() const { return m_port; }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    // Declared before m_process, so it is destroyed after it: the folder with the configuration
    // and pid file outlasts the process.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

TEST(ClockSetting, AgainstChronyd)
{
    if (const QString why = Chronyd::unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    Chronyd chronyd;
    // chronyd serves once its socket is bound; ask until it answers.
    const bool serving =
        testsupport::waitFor([&] { return net::QuerySntp(QStringLiteral("127.0.0.1"), chronyd.port(), 200).ok; }, 10s);
    ASSERT_TRUE(serving) << chronyd.output().toStdString();

    // Uses the job's own timeout constant rather than a short one for tests.
    const Outcome o = runJob(QStringLiteral("127.0.0.1"), chronyd.port(), net::thacertrelog::kTimeoutMs);
    ASSERT_TRUE(o.ended);
    EXPECT_TRUE(o.synced);
    ASSERT_EQ(o.set.size(), 1u);
    // chronyd serves this machine's own clock: the time to set is now.
    EXPECT_NEAR(double(o.set[0] - o.setAtNow[0]), 0.0, double(50 * kMs));
}

} // namespace

/*
 * Runs the real program as a child process inside a throwaway network namespace and watches it
 * from outside, through its session bus signals, its data files and its standard error. SetUp must
 * come first: it checks the preconditions, makes the folders and the veth pair, writes the
 * settings and subscribes to the data signal. After that a test starts the program, makes traffic
 * or removes the interface, and reads back lines or the log. Waiting for data lines relies on the
 * Qt event loop, because the signal handler fills the shared line list from there. TearDown kills
 * what still runs and waits for the bus name to fall free.
 */
#include "MeterFixture.h"

#include "monitor/ControlBus.h"
#include "monitor/InstanceLock.h"
#include "rules/Cp1252.h"
#include "store/IniFile.h"
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::e2e {

namespace {

using testsupport::inNamespace;
using testsupport::runCommand;

QString ip(const QStringList& arguments)
{
    return runCommand(QStringLiteral("ip"), arguments);
}

// The address must be dotted IPv4 text. The port is turned to network byte order here, so callers
// pass plain numbers.
sockaddr_in endpoint(const QString& address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &result.sin_addr);
    return result;
}

int udpSocket(const QString& ns, const QString& address, quint16 port)
{
    // A socket stays in the network namespace it was created in, so creating and binding inside
    // the callback is enough: the descriptor can be used afterwards from the ordinary namespace.
    // The result is -1 when either step fails.
    return inNamespace(ns, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = endpoint(address, port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    });
}

// Sends the datagrams from one socket and receives them on the other; the payload bytes that arrived.
qint64 transfer(int from, int to, const QString& toAddress, quint16 toPort, int count, int size)
{
    // Works in lockstep: each datagram is received before the next is sent, so a large count can't
    // overflow the receiver's socket buffer. A failed send is skipped and a datagram that doesn't
    // arrive within 2 seconds adds nothing, so loss shows as a smaller total and not as an endless
    // wait.
    const sockaddr_in peer = endpoint(toAddress, toPort);
    const std::vector<char> payload(size_t(size), 'x');
    std::vector<char> buffer(65536);
    qint64 arrived = 0;
    for (int i = 0; i < count; ++i) {
        if (::sendto(from, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) !=
            size) {
            continue;
        }
        pollfd ready{to, POLLIN, 0};
        if (::poll(&ready, 1, 2000) == 1) {
            const ssize_t got = ::recv(to, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                arrived += got;
            }
        }
    }
    return arrived;
}

QDBusMessage controlCall(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(monitor::InstanceLock::serviceName(), monitor::ControlBus::objectPath(),
                                       monitor::ControlBus::interfaceName(), method);
    message.setArguments(arguments);
    // Without this the bus daemon could launch an installed program to answer for the name. With
    // it, a call made while no instance runs comes back as an error.
    message.setAutoStartService(false);
    return message;
}

void pump(int ms)
{
    // Unlike a plain sleep, this processes events, so data signals reach the catcher while the
    // time passes.
    QTest::qWait(ms);
}

} // namespace

Meter::~Meter()
{
    if (running()) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString Meter::errors() const
{
    // Standard error goes to a file and not to a pipe, so it can be read again in full at any
    // moment, while the program runs or after it ended.
    QFile file(stderrPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

bool Meter::waitForExit(int ms)
{
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended, which would look like a timeout.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

void MeterTest::SetUp()
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the end-to-end tests make network namespaces, which needs root";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        GTEST_SKIP() << "the ip command (package iproute2) is missing";
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus: run the end-to-end tests under dbus-run-session";
    }
    m_exe = qEnvironmentVariable("TARNIVELO_EXE");
    ASSERT_TRUE(!m_exe.isEmpty() && QFile::exists(m_exe)) << "TARNIVELO_EXE must name the program to test";
    // An instance left on this bus would hold the name and answer the control calls in place of
    // the program under test.
    ASSERT_TRUE(waitForNoOwner(10'000)) << "another instance owns the instance name on this bus";
    ASSERT_TRUE(m_root.isValid());

    QDir root(m_root.path());
    for (const char* folder : {"data", "home", "share", "config", "run"}) {
        ASSERT_TRUE(root.mkpath(QLatin1String(folder)));
    }
    // The XDG base directory rules want the runtime folder open to its owner alone, that is mode
    // 0700.
    ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("run")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_answers = root.filePath(QStringLiteral("answers"));
    setAnswer(QStringLiteral("no"));
    m_noBusAddress = QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus-here"));

    const QString failure = m_pair.Make(QStringLiteral("te2e"), QStringLiteral("10.202"));
    // When the machine can't provide namespaces the test is skipped with the reason. When it can,
    // any text returned by Make is a real failure.
    if (!m_pair.available()) {
        GTEST_SKIP() << failure.toStdString();
    }
    ASSERT_EQ(failure, QString());
    m_nsA = m_pair.nsA;
    m_nsB = m_pair.nsB;
    m_veth = m_pair.veth;
    m_peer = m_pair.peer;
    m_addressA = m_pair.addressA;
    m_addressB = m_pair.addressB;

    // Not a first run, no month reset to prompt for, and the veth watched.
    const QDate today = QDate::currentDate();
    // The month is stored as one running number: March 2025 gives 2025 * 12 + 3 = 24303. December
    // 2024 gives 24300 and January 2025 gives 24301, so neighbouring months stay neighbours across
    // a new year.
    const QString settings = QStringLiteral("[geral]\r\nmur=%1\r\ndiareset=0\r\nplaca=%2\r\n")
                                 .arg(today.year() * 12 + today.month())
                                 .arg(m_veth);
    QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rules::Cp1252::encode(settings));
    file.close();

    // The empty service name accepts the signal from whichever process sends it, so the
    // subscription can be made before the program starts and no early line is missed.
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(
        QString(), monitor::ControlBus::objectPath(), monitor::ControlBus::interfaceName(),
        monitor::ControlBus::dataSignalName(), &m_catcher, SLOT(onLine(QString))));
}

void MeterTest::TearDown()
{
    // GoogleTest calls TearDown even when SetUp skipped or failed, so there may be no meters and
    // no bus connection here.
    QDBusConnection::sessionBus().disconnect(QString(), monitor::ControlBus::objectPath(),
                                             monitor::ControlBus::interfaceName(),
                                             monitor::ControlBus::dataSignalName(), &m_catcher, SLOT(onLine(QString)));
    for (auto& meter : m_meters) {
        if (meter->running()) {
            meter->process.kill();
            meter->process.waitForFinished(5000);
        }
    }
    m_meters.clear();
    // The name is released a moment after the process dies. Waiting for that here keeps the next
    // test's SetUp from meeting the old owner.
    if (QDBusConnection::sessionBus().isConnected()) {
        waitForNoOwner(5000);
    }
}

namespace {

QProcessEnvironment merged(QProcessEnvironment base, const QProcessEnvironment& extra)
{
    // Values in `extra` win over those in `base`, so a test can replace a folder or variable the
    // fixture sets.
    for (const QString& key : extra.keys()) {
        base.insert(key, extra.value(key));
    }
    return base;
}

} // namespace

Meter& MeterTest::startMeter(const QProcessEnvironment& extra, const QStringList& arguments, bool expectOwner)
{
    auto meter = std::make_unique<Meter>();
    Meter& m = *meter;
    // Stored before the start, so TearDown finds the process however the test goes on. The vector
    // holds pointers, so the returned reference survives later starts that make it grow.
    m_meters.push_back(std::move(meter));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty name gives the folder with its slash, such as "/tmp/t/data/"; chopping one
    // character leaves "/tmp/t/data".
    environment.insert(QStringLiteral("TARNIVELO_HOME"), dataFile(QString()).chopped(1));
    environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARNIVELO_TEST_ANSWERS"), m_answers);
    m.process.setProcessEnvironment(merged(environment, extra));
    m.stderrPath = m_root.filePath(QStringLiteral("stderr-%1.txt").arg(m_meters.size()));
    m.process.setStandardErrorFile(m.stderrPath);
    m.process.setStandardOutputFile(QProcess::nullDevice());

    // The program runs inside namespace A, where the watched end of the veth is, unless the test puts it elsewhere.
    const QString ns = m_meterNamespace.isEmpty() ? m_nsA : m_meterNamespace;
    const QByteArray nsPath = QStringLiteral("/run/netns/%1").arg(ns).toLocal8Bit();
    // Opened in the parent because the modifier runs between fork and exec, where only
    // async-signal-safe calls are allowed. The child switches its network namespace and nothing
    // else, so files keep their paths. If the switch fails it exits with 127 before the program is
    // loaded.
    const int nsFd = ::open(nsPath.constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(nsFd, 0) << "cannot open " << nsPath.constData();
    m.process.setChildProcessModifier([nsFd] {
        if (::setns(nsFd, CLONE_NEWNET) != 0) {
            ::_exit(127);
        }
    });
    m.process.start(m_exe, arguments);
    const bool started = m.process.waitForStarted(10'000);
    if (nsFd >= 0) {
        ::close(nsFd);
    }
    EXPECT_TRUE(started) << "the program did not start";
    // The pid is compared, and not just the presence of an owner, so another running instance that
    // holds the name doesn't end the wait.
    if (started && expectOwner) {
        const qint64 pid = m.pid();
        EXPECT_TRUE(waitFor([pid] { return ownerPid() == pid; }, 15'000))
            << "the program did not become the running instance; its errors: " << m.errors().toStdString();
    }
    return m;
}

VerbResult MeterTest::runVerb(const QStringList& arguments, int timeoutMs, const QProcessEnvironment& extra)
{
    // Unlike startMeter, this leaves the process in the test's own network namespace, and it
    // blocks until the process ends. One that overruns the timeout is killed; the elapsed time is
    // taken before that.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNIVELO_HOME"), dataFile(QString()).chopped(1));
    environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARNIVELO_TEST_ANSWERS"), m_answers);
    process.setProcessEnvironment(merged(environment, extra));
    QElapsedTimer timer;
    timer.start();
    process.start(m_exe, arguments);
    VerbResult result;
    result.finished = process.waitForFinished(timeoutMs);
    result.elapsedMs = timer.elapsed();
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A killed or crashed process has no meaningful exit code, so it reports -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errors = QString::fromUtf8(process.readAllStandardError());
    result.output = process.readAllStandardOutput();
    return result;
}

qint64 MeterTest::ownerPid()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (bus == nullptr) {
        return 0;
    }
    // A name without an owner makes the bus reply with an error, which is turned into 0.
    const QDBusReply<uint> pid = bus->servicePid(monitor::InstanceLock::serviceName());
    return pid.isValid() ? qint64(pid.value()) : 0;
}

bool MeterTest::waitForNoOwner(int ms)
{
    return waitFor([] { return ownerPid() == 0; }, ms);
}

bool MeterTest::callDados(int param)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        controlCall(QStringLiteral("tarnivelo_dados"), {param}), QDBus::Block, 10'000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QStringList MeterTest::collectLines(int ms)
{
    m_catcher.lines.clear();
    pump(ms);
    return m_catcher.lines;
}

QString MeterTest::waitForLine(const std::function<bool(const QStringList&)>& accept, int ms)
{
    m_catcher.lines.clear();
    // Position of the first line not yet examined. The condition runs again and again while events
    // are processed, and this makes it test each line once, even when several arrive between two
    // runs.
    qsizetype seen = 0;
    QString found;
    // Empty when no line came: the caller checks.
    (void)QTest::qWaitFor(
        [&] {
            for (; seen < m_catcher.lines.size(); ++seen) {
                if (accept(m_catcher.lines.at(seen).split(QLatin1Char(';')))) {
                    found = m_catcher.lines.at(seen);
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

QStringList MeterTest::waitForConnection(int ms)
{
    if (!callDados(1)) {
        return {};
    }
    const QString line = waitForLine(
        [this](const QStringList& f) { return f.size() == 15 && f[13] == m_veth && f[14] == QLatin1String("1"); }, ms);
    EXPECT_FALSE(line.isEmpty()) << "no data line showed the connection of " << m_veth.toStdString();
    // After a timeout this is a list holding one empty string, not an empty list, so callers
    // should check for 15 fields.
    return line.split(QLatin1Char(';'));
}

qint64 MeterTest::sendTraffic(int count, int size, bool inbound)
{
    const int a = udpSocket(m_nsA, m_addressA, 40101);
    const int b = udpSocket(m_nsB, m_addressB, 40102);
    qint64 arrived = -1;
    if (a >= 0 && b >= 0) {
        arrived =
            inbound ? transfer(b, a, m_addressA, 40101, count, size) : transfer(a, b, m_addressB, 40102, count, size);
    }
    for (const int fd : {a, b}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Payload bytes alone are compared, without headers: 10 datagrams of 1000 bytes must give
    // 10000. If a socket could not be made the total stays -1 and this fails too.
    EXPECT_EQ(arrived, qint64(count) * size) << "the test's own traffic did not get through";
    return arrived;
}

void MeterTest::deleteInterface()
{
    // Removing one end of a veth pair removes its peer in the other namespace as well.
    ASSERT_EQ(ip({"-n", m_nsA, "link", "delete", m_veth}), QString());
    m_interfaceGone = true;
}

QStringList MeterTest::endAndReadTheOneLogLine(const Meter& meter)
{
    deleteInterface();
    if (!waitFor([this] { return !readRaw(QStringLiteral("registo.dat")).isEmpty(); }, 5000)) {
        // The ASSERT macros need a function returning void, so failures here are recorded and
        // followed by an explicit return.
        ADD_FAILURE() << "no log line after the interface went away; errors: " << meter.errors().toStdString();
        return {};
    }
    const std::vector<LogLine> log = readLog();
    EXPECT_EQ(log.size(), 1u);
    if (log.size() != 1) {
        return {};
    }
    EXPECT_EQ(log[0].fields.size(), 13) << log[0].fields.join(';').toStdString();
    return log[0].fields;
}

QString MeterTest::dataFile(const QString& name) const
{
    return (m_dataFolder.isEmpty() ? m_root.filePath(QStringLiteral("data")) : m_dataFolder) + QLatin1Char('/') + name;
}

void MeterTest::moveDataFolder(const QString& folder)
{
    // The old folder is read before m_dataFolder changes, since dataFile depends on it. The new
    // folder must already exist and hold no file of the same name, because QFile::copy doesn't
    // overwrite. Subfolders are not copied.
    const QDir old(dataFile(QString()));
    for (const QString& name : old.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(old.filePath(name), folder + QLatin1Char('/') + name)) << name.toStdString();
    }
    m_dataFolder = folder;
}

QByteArray MeterTest::readRaw(const QString& name) const
{
    QFile file(dataFile(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

std::vector<LogLine> MeterTest::readLog() const
{
    const QByteArray raw = readRaw(QStringLiteral("registo.dat"));
    std::vector<LogLine> lines;
    if (raw.isEmpty()) {
        return lines;
    }
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << "a line of registo.dat ends without CR LF";
        }
    }
    EXPECT_FALSE(raw.endsWith('\n')) << "registo.dat has a line break after its last line";
    // Splitting at LF leaves the CR on every line but the last: "a;b\r\nc;d" becomes "a;b\r" and
    // "c;d", and the CR is then removed. An empty file returned earlier, because splitting it
    // would give one empty line.
    for (const QByteArray& line : raw.split('\n')) {
        QByteArray text = line;
        if (text.endsWith('\r')) {
            text.chop(1);
        }
        lines.push_back({rules::Cp1252::decode(text).split(QLatin1Char(';'))});
    }
    return lines;
}

QString MeterTest::settingsValue(const QString& key) const
{
    // Loaded afresh on each call, so the value is the one now on disk and not what SetUp wrote.
    store::IniFile ini(dataFile(QStringLiteral("tarnivelo.ini")));
    EXPECT_TRUE(ini.load());
    return ini.readString(QStringLiteral("geral"), key);
}

void MeterTest::setAnswer(const QString& answer)
{
    QFile file(m_answers);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(answer.toUtf8() + '\n');
}

qint64 MeterTest::seconds(const QString& duration)
{
    // Takes hours, minutes and seconds: "1:02:03" gives 3600 + 120 + 3 = 3723. Hours may pass 24,
    // and text without exactly three parts gives -1.
    const QStringList parts = duration.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return -1;
    }
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

bool MeterTest::waitFor(const std::function<bool()>& condition, int ms)
{
    // Events are processed between checks, so bus signals still arrive while a test waits for a
    // file or a process.
    return QTest::qWaitFor(condition, ms);
}

} // namespace tarnivelo::e2e

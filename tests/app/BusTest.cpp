/*
 * Checks that one instance runs at a time and that others can reach it over D-Bus. The bus tests
 * start a private dbus-daemon with two connections, one playing the running instance and one its
 * client, while the lock-file tests do without a bus. Both sides live in this process, so the main
 * thread has to keep handling events while a call waits for its answer. The usual order is to
 * register the control object, set its handlers and then take the name, so that a caller who finds
 * the name finds the object too.
 */
#include "app/ControlClient.h"
#include "monitor/ControlBus.h"
#include "monitor/InstanceLock.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnivelo::app;
using namespace tarnivelo::monitor;

namespace {

// Sets an environment variable for the life of the object, then puts back what was there.
class EnvironmentOverride {
public:
    // An empty optional removes the variable, which is not the same as setting it to an empty
    // text. Only the pointer to the name is kept, so the name must outlive the object, as a string
    // literal does.
    EnvironmentOverride(const char* name, const std::optional<QByteArray>& value) : m_name(name)
    {
        // qgetenv() returns an empty array both for an unset variable and for an empty one; asking
        // first lets the destructor tell them apart.
        if (qEnvironmentVariableIsSet(name)) {
            m_old = qgetenv(name);
        }
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~EnvironmentOverride()
    {
        if (m_old) {
            qputenv(m_name, *m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    // A copy would put the old value back a second time, perhaps over a later change.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Keeps the main thread's events going until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 10'000)
{
    // Returns as soon as the condition holds; false means that the time ran out first.
    return QTest::qWaitFor(done, limitMs);
}

// Runs `work` on a thread of its own while the main thread keeps serving the bus.
void besideTheEventLoop(const std::function<void()>& work)
{
    // The worker may block in a call that the main thread has to answer, so joining it straight
    // away would leave each waiting for the other. The flag is set after the work, and events are
    // handled until it is seen.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    pumpUntil([&] { return finished.load(); }, 60'000);
    // Joined even when the 60 seconds ran out, since destroying a thread that is still joinable
    // ends the program.
    worker.join();
}

// A lock-file folder of the test's own, so no real instance of the user is seen or disturbed.
class LockFolder {
public:
    LockFolder() : m_runtime("XDG_RUNTIME_DIR", m_folder.path().toLocal8Bit()) {}
    QString path() const { return m_folder.path(); }

private:
    // The order of these two matters: the folder must exist before its path goes into the
    // variable, and on the way out the variable is restored before the folder is deleted.
    QTemporaryDir m_folder;
    EnvironmentOverride m_runtime;
};

// A session bus of the test's own (a private dbus-daemon) and two connections to it: the instance's and a
// client's.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bus = std::make_unique<tarnivelo::testing::PrivateSessionBus>();
        if (!m_bus->started()) {
            // The skip leaves SetUp() here, but TearDown() still runs, with the pointers below
            // still null.
            GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
        }
        m_address = m_bus->address();
        // Qt keeps connections by name for the whole process, and connecting under a name in use
        // hands back the existing connection. The serial gives each test fresh ones: 1 makes
        // bus-test-instance-1 and bus-test-client-1.
        static int serial = 0;
        ++serial;
        m_instanceName = QStringLiteral("bus-test-instance-%1").arg(serial);
        m_clientName = QStringLiteral("bus-test-client-%1").arg(serial);
        m_instance = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_instanceName));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_clientName));
        ASSERT_TRUE(m_instance->isConnected());
        ASSERT_TRUE(m_client->isConnected());
    }

    void TearDown() override
    {
        // The handles go first, because disconnectFromBus() only drops Qt's own reference and the
        // connection closes with the last one. The daemon is stopped after both.
        m_instance.reset();
        m_client.reset();
        QDBusConnection::disconnectFromBus(m_instanceName);
        QDBusConnection::disconnectFromBus(m_clientName);
        m_bus.reset();
    }

    // A call from the client, served while it waits.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(InstanceLock::serviceName(), ControlBus::objectPath(),
                                                              ControlBus::interfaceName(), method);
        message.setArguments(arguments);
        // The object that answers lives in this same thread. BlockWithGui keeps the event loop
        // going during the wait; a plain blocking call would hold up its own answer until the 10
        // seconds were over.
        return m_client->call(message, QDBus::BlockWithGui, 10'000);
    }

    // Set up before a test's first lock, so the lock file goes into the test's own folder even
    // when a bus is there.
    LockFolder m_lockFolder;
    std::unique_ptr<tarnivelo::testing::PrivateSessionBus> m_bus;
    QString m_address;
    QString m_instanceName;
    QString m_clientName;
    std::unique_ptr<QDBusConnection> m_instance;
    std::unique_ptr<QDBusConnection> m_client;
};

// What the handlers were asked, counted where another thread may look.
struct Calls {
    std::atomic<int> fechar{0}, ffechar{0}, act{0}, dados{0};
    // Starts at a value that no test sends, so a parameter that failed to arrive can't pass for a
    // real one.
    std::atomic<int> lastParam{-1000};
    std::atomic<bool> offMainThread{false};

    // The handlers point back to this object, so it must outlive the ControlBus that holds them;
    // the tests declare it first for that reason.
    ControlHandlers handlers()
    {
        auto note = [this](std::atomic<int>& counter) {
            // The flag is set and not cleared again, so one call on a wrong thread is enough to
            // show at the end.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                offMainThread = true;
            }
            ++counter;
        };
        return {
            .fechar = [this, note] { note(fechar); },
            .ffechar = [this, note] { note(ffechar); },
            .act = [this, note] { note(act); },
            .dados =
                [this, note](int param) {
                    // Stored before the count goes up, so whoever sees the new count also sees the
                    // parameter that belongs to it.
                    lastParam = param;
                    note(dados);
                },
        };
    }
};

TEST_F(PrivateBus, OneProcessHoldsTheNameUntilItsConnectionCloses)
{
    // On the heap, so that the lock can be dropped in the middle of the test, ahead of its
    // connection.
    auto first = std::make_unique<InstanceLock>(*m_instance);
    EXPECT_EQ(first->acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_TRUE(first->onBus());

    // Two connections stand for two processes here: the bus gives a name to a connection, not to a
    // program.
    InstanceLock second(*m_client);
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_TRUE(InstanceLock::Exists(*m_client));

    // The bus, not the program, gives the name back: a process killed outright releases it as well.
    first.reset();
    m_instance.reset();
    QDBusConnection::disconnectFromBus(m_instanceName);
    // The daemon notices the closed connection in its own time, so the name is asked for
    // repeatedly instead of once.
    EXPECT_TRUE(pumpUntil([this] { return !InstanceLock::Exists(*m_client); }));
    InstanceLock third(*m_client);
    EXPECT_EQ(third.acquire(), InstanceLock::Outcome::Acquired);
}

TEST_F(PrivateBus, AnInstanceWithoutBusKeepsOneWithABusFromStarting)
{
    // Qt has no connection under this name, so the object is a disconnected one, as in a process
    // without a session bus.
    const QDBusConnection noBus(QStringLiteral("tarnivelo-test-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    InstanceLock busless(noBus);
    ASSERT_EQ(busless.acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_FALSE(busless.onBus());

    InstanceLock onBus(*m_instance);
    EXPECT_EQ(onBus.acquire(), InstanceLock::Outcome::HeldElsewhere);
    // The client is on the bus, where nobody took the name, and must still learn of the instance.
    EXPECT_TRUE(InstanceLock::Exists(*m_client));
}

TEST_F(PrivateBus, AnInstanceOnTheBusKeepsOneWithoutABusFromStarting)
{
    InstanceLock onBus(*m_instance);
    ASSERT_EQ(onBus.acquire(), InstanceLock::Outcome::Acquired);
    // Without this the test could pass with two instances that both lack the bus, which is another
    // case.
    ASSERT_TRUE(onBus.onBus());

    // A process that cannot reach this bus (another terminal, a cron job) still finds the running instance.
    const QDBusConnection noBus(QStringLiteral("tarnivelo-test-no-bus"));
    InstanceLock busless(noBus);
    EXPECT_EQ(busless.acquire(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_TRUE(InstanceLock::Exists(noBus));
}

TEST_F(PrivateBus, ControlMessagesAreHandledInTheMainThreadBeforeTheCallReturns)
{
    Calls calls;
    ControlBus control(*m_instance);
    ASSERT_TRUE(control.registerObject());
    control.setHandlers(calls.handlers());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    ControlClient client(*m_client);
    EXPECT_TRUE(client.reachable());
    EXPECT_TRUE(client.instanceExists());
    // -1 shows that the worker did not get that far; 0 would mean that send() returned before the
    // handler ran.
    int seenAfterFechar = -1, seenAfterFfechar = -1, seenAfterAct = -1;
    besideTheEventLoop([&] {
        client.send(ControlMessage::Fechar);
        // Read in the worker right after send() returns, with no waiting, because the handler must
        // have finished by then.
        seenAfterFechar = calls.fechar;
        client.send(ControlMessage::Ffechar);
        seenAfterFfechar = calls.ffechar;
        client.send(ControlMessage::Act);
        seenAfterAct = calls.act;
    });
    EXPECT_EQ(seenAfterFechar, 1);
    EXPECT_EQ(seenAfterFfechar, 1);
    EXPECT_EQ(seenAfterAct, 1);
    EXPECT_EQ(calls.dados, 0);
    EXPECT_FALSE(calls.offMainThread);
}

TEST_F(PrivateBus, DadosPassesItsParameterOnAsItCame)
{
    Calls calls;
    ControlBus control(*m_instance);
    ASSERT_TRUE(control.registerObject());
    control.setHandlers(calls.handlers());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    int count = 0;
    // The repeated 1 and 0 show that equal calls are not merged, and 2 and -3 that values other
    // than 0 and 1 are neither clamped nor refused.
    for (const int param : {1, 1, 0, 2, -3, 0}) {
        const QDBusMessage reply = call(QStringLiteral("tarnivelo_dados"), {param});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(calls.dados, ++count);
        EXPECT_EQ(calls.lastParam, param);
    }
    // The wrong argument type is the bus library's to refuse.
    EXPECT_EQ(call(QStringLiteral("tarnivelo_dados"), {QStringLiteral("1")}).type(), QDBusMessage::ErrorMessage);
    // Still 6, one for each value of the loop: the refused call did not reach the handler.
    EXPECT_EQ(calls.dados, count);
}

TEST_F(PrivateBus, ScriptsCanSubscribeWithGdbus)
{
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    if (gdbus.isEmpty()) {
        GTEST_SKIP() << "gdbus (package libglib2.0-bin) is missing";
    }
    Calls calls;
    ControlBus control(*m_instance);
    ASSERT_TRUE(control.registerObject());
    control.setHandlers(calls.handlers());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    // gdbus reads the argument types from the introspection data, so this also checks that data.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // gdbus finds the session bus through this variable; with the inherited value it would call
    // the user's own bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    process.setProcessEnvironment(environment);
    process.start(gdbus, {"call", "--session", "--dest", InstanceLock::serviceName(), "--object-path",
                          ControlBus::objectPath(), "--method", "org.tarnivelo.Tarnivelo.tarnivelo_dados", "1"});
    // waitForFinished() would stop the event loop that has to answer gdbus. A gdbus that failed to
    // start also ends the wait, and the count below then shows it.
    ASSERT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(calls.dados, 1);
    EXPECT_EQ(calls.lastParam, 1);
}

TEST_F(PrivateBus, CallsAreRefusedUntilTheHandlersAreSet)
{
    Calls calls;
    ControlBus control(*m_instance);
    ASSERT_TRUE(control.registerObject());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    // The object and the name are both there, so this error comes from the missing handlers and
    // not from an unknown service.
    const QDBusMessage early = call(QStringLiteral("tarnivelo_fechar"));
    EXPECT_EQ(early.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(early.errorName(), QStringLiteral("org.tarnivelo.Tarnivelo.Error.NotReady"));

    control.setHandlers(calls.handlers());
    EXPECT_EQ(call(QStringLiteral("tarnivelo_fechar")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(calls.fechar, 1);
    // Clearing the handlers brings the refusal back, and the count stays at 1.
    control.clearHandlers();
    EXPECT_EQ(call(QStringLiteral("tarnivelo_fechar")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(calls.fechar, 1);
}

TEST_F(PrivateBus, CallsFromAnotherUserAreRefused)
{
    Calls calls;
    // The bus reports our own user for the client; an instance run by someone else must refuse it.
    ControlBus control(*m_instance, ::getuid() + 1);
    ASSERT_TRUE(control.registerObject());
    control.setHandlers(calls.handlers());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    for (const QString& method :
         {QStringLiteral("tarnivelo_fechar"), QStringLiteral("tarnivelo_ffechar"), QStringLiteral("tarnivelo_act")}) {
        const QDBusMessage reply = call(method);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method.toStdString();
        EXPECT_EQ(QDBusError(reply).type(), QDBusError::AccessDenied) << method.toStdString();
    }
    // Apart from the loop because it takes an argument; without one the call could fail for its
    // signature instead of its sender.
    EXPECT_EQ(call(QStringLiteral("tarnivelo_dados"), {1}).type(), QDBusMessage::ErrorMessage);
    // An error reply alone would not prove that the handlers were left alone; the sum does.
    EXPECT_EQ(calls.fechar + calls.ffechar + calls.act + calls.dados, 0);
}

// Collects the lines a signal brings. QDBusConnection::connect() finds the slot by its text
// signature, which needs Q_OBJECT and, for a class inside a .cpp file, the .moc include at the
// end.
class LineCatcher : public QObject {
    Q_OBJECT
public:
    QStringList lines;
public Q_SLOTS:
    void onLine(const QString& line) { lines << line; }
};

TEST_F(PrivateBus, TheDataLineSignalCarriesTheWholeLine)
{
    ControlBus control(*m_instance);
    ASSERT_TRUE(control.registerObject());
    InstanceLock lock(*m_instance);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);

    LineCatcher catcher;
    // The empty service name accepts the signal from any sender on the bus, so the client need not
    // know who holds the name.
    ASSERT_TRUE(m_client->connect(QString(), ControlBus::objectPath(), ControlBus::interfaceName(),
                                  QStringLiteral("tarnivelo_dados"), &catcher, SLOT(onLine(QString))));
    // The match rule is sent without waiting; any call answered afterwards proves the bus has taken it.
    ASSERT_TRUE(m_client->interface()->registeredServiceNames().isValid());
    // Far beyond the 255 characters a shared string table would hold, and not all ASCII.
    const QString name = QStringLiteral("Ligação ") + QString(300, QLatin1Char('x'));
    // The name alone has 308 characters, 8 and then 300, so a limit of 255 would cut the line
    // inside it.
    const QString line = QStringLiteral("15-03-2025;21:14:07;00:00:05;0.10;1200;300;240;60;01:00:05;3.50;1200;300;"
                                        "Económico;") +
                         name + QStringLiteral(";1");
    control.publishDataLine(line);
    ASSERT_TRUE(pumpUntil([&] { return !catcher.lines.isEmpty(); }, 5000));
    // Comparing the whole list also checks that the line came just once.
    EXPECT_EQ(catcher.lines, QStringList{line});
}

TEST(BusLockFile, WithoutABusTheLockFileKeepsInstancesApart)
{
    LockFolder folder;
    const QDBusConnection noBus(QStringLiteral("tarnivelo-test-no-bus"));
    EXPECT_EQ(InstanceLock::lockFilePath(), folder.path() + QStringLiteral("/tarnivelo.lock"));
    EXPECT_FALSE(InstanceLock::Exists(noBus));
    {
        InstanceLock first(noBus);
        ASSERT_EQ(first.acquire(), InstanceLock::Outcome::Acquired);
        EXPECT_FALSE(first.onBus());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(InstanceLock::lockFilePath()).constData(), &st), 0);
        // The mask leaves out the file-type bits; 0600 lets only the owner read or write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(InstanceLock::Exists(noBus));

        InstanceLock second(noBus);
        // Refused although both locks are in one process. A lock owned by the process, like those
        // of fcntl(), would have been granted again.
        EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);

        ControlClient client(noBus);
        // Without a bus the client can't deliver a message, yet it can still tell that an instance
        // is running.
        EXPECT_FALSE(client.reachable());
        EXPECT_TRUE(client.instanceExists());
    }
    // The file stays; only the lock on it counts.
    EXPECT_TRUE(QFile::exists(InstanceLock::lockFilePath()));
    EXPECT_FALSE(InstanceLock::Exists(noBus));
    InstanceLock again(noBus);
    EXPECT_EQ(again.acquire(), InstanceLock::Outcome::Acquired);
}

TEST(BusLockFile, FallsBackToTheTemporaryFolderWithTheUsersId)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Both variables are changed after the folder is made, and are restored before it is deleted.
    EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvironmentOverride tmpdir("TMPDIR", temp.path().toLocal8Bit());
    EXPECT_EQ(InstanceLock::lockFilePath(), temp.path() + QStringLiteral("/tarnivelo-%1.lock").arg(::geteuid()));

    // Someone else's link in a shared folder is never followed, nor the file it points to created.
    const QString target = temp.filePath(QStringLiteral("victim"));
    // The link stands where the lock file would go and its target doesn't exist, so opening it in
    // the ordinary way with O_CREAT would create the target.
    ASSERT_TRUE(QFile::link(target, InstanceLock::lockFilePath()));
    const QDBusConnection noBus(QStringLiteral("tarnivelo-test-no-bus"));
    InstanceLock lock(noBus);
    // Unavailable and not HeldElsewhere: no lock could be taken, but that doesn't mean another
    // instance is running, as Exists() confirms below.
    EXPECT_EQ(lock.acquire(), InstanceLock::Outcome::Unavailable);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(InstanceLock::Exists(noBus));
}

} // namespace

#include "BusTest.moc"

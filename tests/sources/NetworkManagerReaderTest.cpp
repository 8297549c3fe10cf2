#include "support/NetworkManagerNamespace.h"

#include "sources/NetworkManagerReader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace tarnivelo::sources;
using namespace tarnivelo::testsupport;

namespace {

// The reader follows NetworkManager within a second; the rest is room for a loaded machine.
constexpr int kFollowMs = 2000;

std::string describe(const std::optional<NetworkView>& view)
{
    return view
               ? QStringLiteral("{\"%1\", %2}").arg(view->name, view->metered ? "metered" : "not metered").toStdString()
               : std::string("none");
}

// A real NetworkManager of the test's own on a veth, and readers on its bus, as the meter would be.
class NetworkManagerReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = networkManagerTestsUnavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        const QString failure = m_nm.make(QStringLiteral("tvnm"), QStringLiteral("10.204"));
        if (!m_nm.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        ASSERT_EQ(failure, QString());
        m_veth = m_nm.interfaceName();
    }
    void TearDown() override
    {
        for (const QString& name : m_connections) {
            QDBusConnection::disconnectFromBus(name);
        }
    }

    // A connection of its own to the test's system bus, as the meter's process would have.
    QDBusConnection connect()
    {
        const QString name = QStringLiteral("nm-reader-%1").arg(m_connections.size());
        m_connections << name;
        return QDBusConnection::connectToBus(m_nm.busAddress(), name);
    }

    // Waits until the reader says `expected` of the veth.
    ::testing::AssertionResult follows(const NetworkManagerReader& reader, const std::optional<NetworkView>& expected)
    {
        if (QTest::qWaitFor([&] { return reader.Network(m_veth) == expected; }, kFollowMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the reader says " << describe(reader.Network(m_veth))
                                             << " of the veth, NetworkManager " << describe(expected);
    }

    NetworkManagerNamespace m_nm;
    QString m_veth;
    QStringList m_connections;
};

TEST_F(NetworkManagerReaderTest, FollowsTheConnectionsOfTheLinkAndTheManagerItself)
{
    QDBusConnection bus = connect();
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    NetworkManagerReader reader(bus);
    QSignalSpy changed(&reader, &NetworkManagerReader::changed);

    // The bus has answered that nobody owns the name: that answer is in, and there is nothing to tell.
    ASSERT_FALSE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(reader.Present());
    EXPECT_EQ(reader.Network(m_veth), std::nullopt);
    EXPECT_EQ(changed.count(), 0);

    ASSERT_EQ(m_nm.startManager(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.Present(); }, kFollowMs));

    const QString address = m_nm.pair().addressA + QStringLiteral("/30");
    const QString gateway = m_nm.pair().addressB;
    // "Casa" routes the Internet (NetworkManager's primary connection), "Café" only its own subnet: the manager's
    // own metered flag then says nothing of it, and the device's must.
    auto profile = [&](const QString& name, const QString& metered, bool primary) {
        return QStringLiteral("connection add type ethernet autoconnect no ipv4.method manual ipv6.method disabled")
                   .split(QLatin1Char(' ')) +
               QStringList{"ifname", m_veth,           "con-name", name,           "connection.metered",
                           metered,  "ipv4.addresses", address,    "ipv4.gateway", primary ? gateway : QString()};
    };
    const struct {
        const char* what;
        QList<QStringList> commands;
        std::optional<NetworkView> expected;
    } steps[] = {
        {"a metered connection comes up",
         {profile("Casa", "yes", true), {"connection", "up", "Casa"}},
         NetworkView{QStringLiteral("Casa"), true}},
        {"the user says it is not metered",
         {{"connection", "modify", "Casa", "connection.metered", "no"}, {"connection", "up", "Casa"}},
         NetworkView{QStringLiteral("Casa"), false}},
        {"another network comes up on the same link",
         {profile(QStringLiteral("Café"), "yes", false), {"connection", "up", QStringLiteral("Café")}},
         NetworkView{QStringLiteral("Café"), true}},
        {"the user renames the network while it is up",
         {{"connection", "modify", QStringLiteral("Café"), "connection.id", QStringLiteral("Café da esquina")}},
         NetworkView{QStringLiteral("Café da esquina"), true}},
        {"the link's connection goes down", {{"connection", "down", QStringLiteral("Café da esquina")}}, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        changed.clear();
        for (const QStringList& command : step.commands) {
            ASSERT_EQ(m_nm.nmcli(command), QString());
        }
        EXPECT_TRUE(follows(reader, step.expected));
        EXPECT_GT(changed.count(), 0);
    }

    // A reader that starts while NetworkManager runs reads what is there.
    ASSERT_EQ(m_nm.nmcli({"connection", "up", "Casa"}), QString());
    EXPECT_TRUE(follows(reader, NetworkView{QStringLiteral("Casa"), false}));
    NetworkManagerReader late(connect());
    EXPECT_TRUE(follows(late, NetworkView{QStringLiteral("Casa"), false}));
    EXPECT_EQ(late.Network(QStringLiteral("lo")), std::nullopt) << "the loopback is not NetworkManager's";
    EXPECT_EQ(late.Network(QString()), std::nullopt);

    // NetworkManager stops, and starts again.
    ASSERT_EQ(m_nm.stopManager(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reader.Present(); }, kFollowMs));
    EXPECT_EQ(reader.Network(m_veth), std::nullopt);
    ASSERT_EQ(m_nm.startManager(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.Present(); }, kFollowMs));
    ASSERT_EQ(m_nm.nmcli({"connection", "up", QStringLiteral("Café da esquina")}), QString());
    EXPECT_TRUE(follows(reader, NetworkView{QStringLiteral("Café da esquina"), true}));
}

} // namespace

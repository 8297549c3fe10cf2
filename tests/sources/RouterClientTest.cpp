#include "sources/RouterClient.h"

#include "support/NetworkNamespace.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using tarnivelo::rules::RouterReport;
using tarnivelo::sources::RouterClient;

namespace {

const QString kLab = QStringLiteral(TARNIVELO_TEST_DATA "/../support/upnp-router-lab");

// A house of the test's own: a router running miniupnpd between the meter's namespace and a provider's.
class RouterLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = tarnivelo::testsupport::namespaceTestsUnavailable();
        if (!unavailable.isEmpty()) {
            GTEST_SKIP() << unavailable.toStdString();
        }
        if (QStandardPaths::findExecutable(QStringLiteral("miniupnpd"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            GTEST_SKIP() << "miniupnpd is missing (scripts/setup test installs it)";
        }
        m_prefix = QStringLiteral("tnrc%1").arg(::getpid());
        m_lab = run({QStringLiteral("up"), m_prefix});
        ASSERT_FALSE(m_lab.value(QStringLiteral("desc_url")).isEmpty()) << "the router lab did not come up";
    }

    void TearDown() override
    {
        if (!m_prefix.isEmpty()) {
            run({QStringLiteral("down"), m_prefix});
        }
    }

    // The lab's key=value lines.
    QMap<QString, QString> run(QStringList arguments) const
    {
        QProcess lab;
        lab.start(kLab, arguments);
        EXPECT_TRUE(lab.waitForFinished(60'000)) << arguments.join(u' ').toStdString();
        EXPECT_EQ(lab.exitCode(), 0) << lab.readAllStandardError().toStdString();
        QMap<QString, QString> values;
        for (const QString& line : QString::fromUtf8(lab.readAllStandardOutput()).split(u'\n')) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0) {
                values.insert(line.left(equals), line.mid(equals + 1));
            }
        }
        return values;
    }

    // Runs `work` in the meter's namespace, where the client finds the router as a computer of the house does.
    template <typename Work> auto fromTheMeter(Work work) const
    {
        return tarnivelo::testsupport::inNamespace(m_lab.value(QStringLiteral("ns_meter")), work);
    }

    QString m_prefix;
    QMap<QString, QString> m_lab;
};

} // namespace

TEST_F(RouterLab, TheRouterIsFoundAndReportsItsLineAndTheHousesTraffic)
{
    const QString url = m_lab.value(QStringLiteral("desc_url"));
    EXPECT_TRUE(fromTheMeter([] { return RouterClient::Discover(2000); }).contains(url));

    const auto report = [&] {
        return fromTheMeter([&] {
            RouterClient client;
            return client.open(url) ? client.ask() : std::nullopt;
        });
    };
    const std::optional<RouterReport> before = report();
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->connected);

    // Another device of the house sends, the meter's machine nothing: the router's line carries it all the same.
    const QMap<QString, QString> sent = run({QStringLiteral("traffic"), m_prefix, QStringLiteral("1000000")});
    const quint64 wan = sent.value(QStringLiteral("wan_bytes_each_way")).toULongLong();
    ASSERT_GE(wan, 1'000'000u);
    const std::optional<RouterReport> after = report();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(after->sent - before->sent, wan);
    EXPECT_GE(after->received - before->received, wan);
    EXPECT_LT(after->sent - before->sent, wan + 10'000);

    const QString name = fromTheMeter([&] {
        RouterClient client;
        return client.open(url) ? client.name() : QString();
    });
    EXPECT_EQ(name, m_lab.value(QStringLiteral("friendly_name")) + QStringLiteral(" (IP)"));
    const QString address = fromTheMeter([&] {
        RouterClient client;
        return client.open(url) ? client.externalAddress() : QString();
    });
    EXPECT_EQ(address, m_lab.value(QStringLiteral("external_address")));
}

TEST_F(RouterLab, ALineTakenDownIsReportedSoAndARouterGoneAnswersNothing)
{
    const QString url = m_lab.value(QStringLiteral("desc_url"));
    run({QStringLiteral("wan-down"), m_prefix});
    const std::optional<RouterReport> down = fromTheMeter([&] {
        RouterClient client;
        return client.open(url) ? client.ask() : std::nullopt;
    });
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(down->connected);
    run({QStringLiteral("wan-up"), m_prefix});

    run({QStringLiteral("stop-daemon"), m_prefix});
    EXPECT_FALSE(fromTheMeter([&] {
        RouterClient client;
        return client.open(url);
    }));
}

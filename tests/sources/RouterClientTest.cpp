/*
 * Runs RouterClient against the router of the RouterLab fixture: finding it, opening its
 * description, and reading its line state, counters, name and public address. Client calls go
 * through fromTheMeter(), while run() changes the lab between them. Expected values come from
 * m_lab, the lab's own account of itself, so the tests hold no fixed addresses or names.
 */
#include "sources/RouterClient.h"

#include "RouterLab.h"

using tarnivelo::rules::RouterReport;
using tarnivelo::sources::RouterClient;
using tarnivelo::sourcestest::RouterLab;

TEST_F(RouterLab, TheRouterIsFoundAndReportsItsLineAndTheHousesTraffic)
{
    const QString url = m_lab.value(QStringLiteral("desc_url"));
    EXPECT_TRUE(fromTheMeter([] { return RouterClient::Discover(2000); }).contains(url));

    // Opens a new client for each report, so the two readings share nothing but the router's own
    // counters. A failed open gives no report.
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
    // The upper limit catches traffic counted twice: if the lab states 1,000,000 bytes, the growth
    // must lie between 1,000,000 and 1,009,999.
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

TEST_F(RouterLab, TheRoutersOfTheHouseAreFoundByTheirNames)
{
    const QList<tarnivelo::sources::RouterFound> found = fromTheMeter([] { return RouterClient::FindRouters(2000); });
    const tarnivelo::sources::RouterFound router{m_lab.value(QStringLiteral("desc_url")),
                                                 m_lab.value(QStringLiteral("friendly_name")) +
                                                     QStringLiteral(" (IP)")};
    // Comparing whole lists also fails when the same router is listed twice.
    EXPECT_EQ(found, QList<tarnivelo::sources::RouterFound>{router});

    // With UPnP switched off on the router, none is.
    run({QStringLiteral("stop-daemon"), m_prefix});
    EXPECT_TRUE(fromTheMeter([] { return RouterClient::FindRouters(2000); }).isEmpty());
}

TEST_F(RouterLab, ALineTakenDownIsReportedSoAndARouterGoneAnswersNothing)
{
    const QString url = m_lab.value(QStringLiteral("desc_url"));
    run({QStringLiteral("wan-down"), m_prefix});
    const std::optional<RouterReport> down = fromTheMeter([&] {
        RouterClient client;
        return client.open(url) ? client.ask() : std::nullopt;
    });
    // With its line down the router still answers, so there is a report that says "not connected";
    // a missing report would mean something else.
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(down->connected);
    // The line is restored first, so the failed open below can come only from the stopped daemon.
    run({QStringLiteral("wan-up"), m_prefix});

    run({QStringLiteral("stop-daemon"), m_prefix});
    EXPECT_FALSE(fromTheMeter([&] {
        RouterClient client;
        return client.open(url);
    }));
}

// Behind the provider's own NAT the router's WAN address is a private one, which it does not give as the public
// address: the line is counted all the same, with no address.
TEST_F(RouterLab, ALineBehindTheProvidersNatIsALineWithoutAPublicAddress)
{
    // The lab is brought up again in another form, so m_lab is replaced before any expected value
    // is read from it.
    m_lab = run({QStringLiteral("up"), m_prefix, QStringLiteral("private")});
    const QString url = m_lab.value(QStringLiteral("desc_url"));
    ASSERT_FALSE(url.isEmpty());
    ASSERT_EQ(m_lab.value(QStringLiteral("external_address")), QString());
    EXPECT_TRUE(fromTheMeter([] { return RouterClient::Discover(2000); }).contains(url));
    const auto [report, address] = fromTheMeter([&] {
        RouterClient client;
        const bool opened = client.open(url);
        // The "?" keeps a failed open apart from the empty address that this test expects.
        return std::pair(opened ? client.ask() : std::nullopt, opened ? client.externalAddress() : QStringLiteral("?"));
    });
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->connected);
    EXPECT_EQ(address, QString());
}

/*
 * Checks the usage history as the HTTP server gives it out, as JSON at /history.json and as
 * network series at /metrics. The server tests fill a HistoryDatabase through a HistoryBatch, give
 * the server a callback that builds its answer from that database, and compare the reply with sums
 * worked out by hand. Three of them share the rows of writeNetworks, so a change there moves their
 * expected numbers. The class test needs no server and hands a snapshot straight to StatusMetrics.
 * The callbacks hold the local database by reference, so requests belong inside the test body that
 * owns it.
 */
#include "ServerFixture.h"

#include "net/StatusDocuments.h"
#include "store/HistoryDatabase.h"
#include "support/LocalZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tarnivelo;
using namespace tarnivelo::nettest;

namespace {

// The value of one sample line of the metrics, or -1 when it is missing.
qint64 metric(const QByteArray& text, const QByteArray& labels)
{
    // Ending the prefix with the closing brace and a space makes the labels match as a whole and
    // in order, so a sample with a further label is passed over.
    const QByteArray head = "tarnivelo_month_bytes_total{" + labels + "} ";
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(head)) {
            // Text that does not read as an integer gives 0 here, which keeps it apart from the -1
            // of a missing line.
            return line.mid(head.size()).toLongLong();
        }
    }
    return -1;
}

// Non-ASCII letters, spaces, quotes and a backslash in one name, so that it needs encoding in a
// query and escaping in a metrics label.
const QString kCafe = QStringLiteral("Café \"Zé\" \\ 5G");

// November 2026 on rows of no named network (before networks were recorded), reset on 1 December; then on the 15th
// "Casa" with 3000 bytes and kCafe with 1000, in the same hour.
void writeNetworks(store::HistoryDatabase& db)
{
    // A failed ASSERT returns from this helper alone, which is why it has to be void; the calling
    // test then goes on and fails on its own expectations.
    ASSERT_NE(db.open(QDate(2026, 12, 1)), store::HistoryDatabase::Opened::Failed);
    // Counted and total traffic are the same here, with nothing national or international, so the
    // expected bytes of a network are the same under either heading.
    const auto amount = [](qint64 seconds, double cost, qint64 download, qint64 upload) {
        rules::UsageAmount a;
        a.seconds = seconds;
        a.cost = cost;
        a.counted = {download, upload, 0, 0, 0, 0};
        a.all = a.counted;
        return a;
    };
    store::HistoryBatch batch;
    batch.sequence = 1;
    // The empty last argument is a row without a network, which the documents list as "(sem
    // nome)".
    batch.add(QDateTime(QDate(2026, 11, 20), QTime(8, 0)).toSecsSinceEpoch(), QDate(2026, 11, 20),
              amount(600, 0.25, 5000, 500), {});
    // The close has to stand between the November row and the December ones: the 600 seconds then
    // belong to the finished month, and the nameless network shows zeros in the current one.
    batch.close(QDate(2026, 12, 1));
    // Both networks share this hour and day, so a query that failed to separate them would give
    // 420 seconds instead of 300 or 120.
    const qint64 hour = QDateTime(QDate(2026, 12, 15), QTime(20, 0)).toSecsSinceEpoch();
    batch.add(hour, QDate(2026, 12, 15), amount(300, 0.5, 2000, 1000), QStringLiteral("Casa"));
    batch.add(hour, QDate(2026, 12, 15), amount(120, 0.1, 800, 200), kCafe);
    ASSERT_TRUE(db.apply(batch));
}

// Keeps the order of the array, so comparing the result also checks how the networks are sorted.
QStringList names(const QJsonArray& networks)
{
    QStringList list;
    for (const QJsonValue& network : networks) {
        list << network.toObject()[QStringLiteral("name")].toString();
    }
    return list;
}

} // namespace

// The part called other is what remains of the direction's bytes once national and international
// are taken off, with the open connection added to the totals first. For counted download that is
// 10,000 + 100 bytes in all, less 3,000 national and 5,000 + 100 international, leaving 2,000.
TEST(StatusMetricsClasses, TheClassesOfEachDirectionAddUpToItsBytes)
{
    rules::TickSnapshot s;
    // Each list goes download, upload, then the national pair and the international pair. The
    // values of tot come out as counting="counted" and those of totc as counting="all".
    s.totals.tot = {10'000, 2'000, 3'000, 500, 5'000, 1'000};
    s.totals.totc = {20'000, 4'000, 3'000, 500, 5'000, 1'000};
    s.conn.connected = true;
    s.conn.counted = {100, 10, 0, 0, 100, 0}; // the open connection counts too
    s.conn.c = s.conn.counted;
    const QByteArray text = net::StatusMetrics(s);
    const struct {
        const char* counting;
        const char* direction;
        qint64 national, international, other;
    } cases[] = {
        {"counted", "download", 3'000, 5'100, 2'000},
        {"counted", "upload", 500, 1'000, 510},
        {"all", "download", 3'000, 5'100, 12'000},
        {"all", "upload", 500, 1'000, 2'510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.counting) + " " + c.direction);
        const auto of = [&](const char* klass) {
            return metric(text, QByteArray("direction=\"") + c.direction + "\",class=\"" + klass + "\",counting=\"" +
                                    c.counting + '"');
        };
        EXPECT_EQ(of("national"), c.national);
        EXPECT_EQ(of("international"), c.international);
        EXPECT_EQ(of("other"), c.other);
        // No series may carry the sum as a class of its own, since adding up the classes would
        // then count each byte twice.
        EXPECT_EQ(of("total"), -1);
    }
}

// Follows one path through its three answers: 404 without a source, 401 once a password is set and
// none is sent, and 200 with it. The two rows lie on either side of a month's close and differ in
// age, so that hours, days and months each pick a different set.
TEST_F(ServerTest, HistoryJsonHoldsHoursDaysAndMonthsBehindThePassword)
{
    // Not served before the wiring gives the server a history.
    EXPECT_EQ(get(QStringLiteral("/history.json")).status, 404);

    // Lisbon's winter time, an offset of +00:00.
    testsupport::LocalZone lisbon("Europe/Lisbon");
    store::HistoryDatabase db(m_data.filePath(store::HistoryDatabase::fileName()));
    ASSERT_NE(db.open(QDate(2026, 12, 1)), store::HistoryDatabase::Opened::Failed);
    const QDateTime now(QDate(2026, 12, 15), QTime(21, 3, 7));
    store::HistoryBatch batch;
    batch.sequence = 1;
    rules::UsageAmount early;
    early.seconds = 600;
    early.cost = 0.25;
    // Six different values, and another download and upload for all traffic, let a swapped field
    // or a mix-up of the two sets show in the reply.
    early.counted = {1000, 100, 10, 1, 20, 2};
    early.all = {2000, 200, 10, 1, 20, 2};
    batch.add(QDateTime(QDate(2026, 11, 20), QTime(8, 0)).toSecsSinceEpoch(), QDate(2026, 11, 20), early, {});
    // Set before the merge, so that the row added above falls in the month being closed and the
    // merged one in the month after it.
    batch.closes = 1;
    // Only the duration differs from the November row; the cost of 0.25 and the bytes carry over
    // into the December expectations.
    rules::UsageAmount late = early;
    late.seconds = 60;
    store::HistoryBatch after;
    after.add(QDateTime(QDate(2026, 12, 15), QTime(20, 0)).toSecsSinceEpoch(), QDate(2026, 12, 15), late, {});
    batch.merge(after);
    ASSERT_TRUE(db.apply(batch));
    // The callback keeps references to db and now, and the fixed now makes the 48-hour and 60-day
    // windows independent of the day the test runs.
    m_server->setHistorySource([&](const std::optional<QString>& network, bool applications) {
        return net::HistoryDocument(db, now, network, applications);
    });
    m_server->setPassword(QStringLiteral("pão-42"));

    EXPECT_EQ(get(QStringLiteral("/history.json")).status, 401);
    const HttpReply reply = get(QStringLiteral("/history.json"), {QStringLiteral("-u"), QStringLiteral("x:pão-42")});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(reply.body, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << reply.body.constData();

    // The last 48 hours hold the hour of 20:00 only; the days of the last 60 days both; the months both.
    const QJsonArray hours = doc[QStringLiteral("hours")].toArray();
    // Has to stop the test on a mismatch, because the lines below read the first element.
    ASSERT_EQ(hours.size(), 1);
    const QJsonObject hour = hours[0].toObject();
    EXPECT_EQ(hour[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15T20:00:00+00:00"));
    EXPECT_EQ(hour[QStringLiteral("durationSeconds")].toInteger(), 60);
    EXPECT_DOUBLE_EQ(hour[QStringLiteral("timeCost")].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(hour[QStringLiteral("cost")].toDouble(), 0.25); // as readers written before the name read it
    // The last of the six counted values, which shows that the list was stored in its field order
    // to the end.
    EXPECT_EQ(hour[QStringLiteral("counted")].toObject()[QStringLiteral("upint")].toInteger(), 2);
    EXPECT_EQ(hour[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(), 2000);

    const QJsonArray days = doc[QStringLiteral("days")].toArray();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-11-20"));
    EXPECT_EQ(days[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15"));

    const QJsonArray months = doc[QStringLiteral("months")].toArray();
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].toObject()[QStringLiteral("durationSeconds")].toInteger(), 600);
    // The current month is expected to start on the day of its first row, not on the first day of
    // the calendar month.
    EXPECT_EQ(months[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15"));
    EXPECT_FALSE(months[1].toObject()[QStringLiteral("estimated")].toBool());
}

// Asks for one network at a time and expects hours, days and months to hold its share alone, while
// the list of networks stays complete.
TEST_F(ServerTest, HistoryJsonOfOneNetworkNamedInTheQuery)
{
    testsupport::LocalZone lisbon("Europe/Lisbon");
    store::HistoryDatabase db(m_data.filePath(store::HistoryDatabase::fileName()));
    writeNetworks(db);
    const QDateTime now(QDate(2026, 12, 15), QTime(21, 3, 7));
    m_server->setHistorySource([&](const std::optional<QString>& network, bool applications) {
        return net::HistoryDocument(db, now, network, applications);
    });
    m_server->setPassword(QStringLiteral("pão-42"));
    const QStringList login{QStringLiteral("-u"), QStringLiteral("x:pão-42")};
    // Naming a network in the query does not get round the password.
    EXPECT_EQ(get(QStringLiteral("/history.json?rede=Casa")).status, 401);

    // The first two queries spell the same name, with plus signs or %20 for the spaces and either
    // case in the hex digits. The third has an unrelated parameter and a repeated one, where the
    // first value counts: 300 seconds are those of "Casa". The last asks for the rows without a
    // network, whose only hour, on 20 November, is older than 48 hours, hence 0 hours but one day.
    const struct {
        const char* query;
        int hours;
        const char* day;
        qint64 seconds; // of the day, and of the network's one month
        double timeCost;
    } cases[] = {
        {"?rede=Caf%C3%A9+%22Z%C3%A9%22+%5C+5G", 1, "2026-12-15", 120, 0.10},
        {"?rede=Caf%C3%A9%20%22Z%C3%A9%22%20%5c%205G", 1, "2026-12-15", 120, 0.10},
        {"?outro=1&rede=Casa&rede=x", 1, "2026-12-15", 300, 0.50},
        {"?rede=%28sem+nome%29", 0, "2026-11-20", 600, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpReply reply = get(QStringLiteral("/history.json") + QLatin1String(c.query), login);
        ASSERT_EQ(reply.status, 200);
        const QJsonObject doc = QJsonDocument::fromJson(reply.body).object();
        EXPECT_EQ(doc[QStringLiteral("hours")].toArray().size(), c.hours);
        const QJsonArray days = doc[QStringLiteral("days")].toArray();
        ASSERT_EQ(days.size(), 1);
        EXPECT_EQ(days[0].toObject()[QStringLiteral("start")].toString(), QLatin1String(c.day));
        EXPECT_EQ(days[0].toObject()[QStringLiteral("durationSeconds")].toInteger(), c.seconds);
        // The network's month costs its time alone: the traffic tariff prices the month of every network.
        const QJsonArray months = doc[QStringLiteral("months")].toArray();
        // One month for each network: a month in which it was not used is left out of its answer.
        ASSERT_EQ(months.size(), 1);
        const QJsonObject month = months[0].toObject();
        EXPECT_EQ(month[QStringLiteral("durationSeconds")].toInteger(), c.seconds);
        EXPECT_DOUBLE_EQ(month[QStringLiteral("timeCost")].toDouble(), c.timeCost);
        EXPECT_FALSE(month.contains(QStringLiteral("cost")));
        // The full list comes back whichever network was asked for, so a reader can offer the
        // others from any answer.
        EXPECT_EQ(names(doc[QStringLiteral("networks")].toArray()),
                  (QStringList{QStringLiteral("Casa"), kCafe, QStringLiteral("(sem nome)")}));
    }

    // A name the history does not hold, whether part of one or an attempt at the query, is not found.
    const struct {
        // The first is only the beginning of a stored name, so it shows that names are compared
        // whole. The second decodes to text with a quote and a statement in it, which must be
        // treated as a plain name.
        const char* query;
        const char* network; // as the server read it
    } unknown[] = {
        {"?rede=Caf%C3%A9", "Café"},
        {"?rede=Casa%27%3B+DROP+TABLE+dias%3B--", "Casa'; DROP TABLE dias;--"},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.query);
        const HttpReply reply = get(QStringLiteral("/history.json") + QLatin1String(c.query), login);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        EXPECT_EQ(body[QStringLiteral("error")].toString(), QStringLiteral("Not Found"));
        // The name comes back decoded, so this also checks that the query was read as intended and
        // the 404 is not due to a garbled name.
        EXPECT_EQ(body[QStringLiteral("network")].toString(), QString::fromUtf8(c.network));
    }
    // Both days are still there after the query with the statement in it. They are two and not
    // three because "Casa" and kCafe were used on the same day.
    EXPECT_EQ(db.days(QDate(2026, 11, 1)).size(), 2);
}

// Shares are parts of the current month's traffic, download and upload together: "Casa" has 2000 +
// 1000 of 4000 bytes, or 75 percent, and kCafe 800 + 200, or 25. A network used only in an earlier
// month is still listed, last and with zeros.
TEST_F(ServerTest, HistoryJsonListsTheNetworksMonthBusiestFirst)
{
    testsupport::LocalZone lisbon("Europe/Lisbon");
    store::HistoryDatabase db(m_data.filePath(store::HistoryDatabase::fileName()));
    writeNetworks(db);
    const QDateTime now(QDate(2026, 12, 15), QTime(21, 3, 7));
    m_server->setHistorySource([&](const std::optional<QString>& network, bool applications) {
        return net::HistoryDocument(db, now, network, applications);
    });

    const HttpReply reply = get(QStringLiteral("/history.json"));
    ASSERT_EQ(reply.status, 200);
    const QJsonObject doc = QJsonDocument::fromJson(reply.body).object();
    // The whole month still costs under both tariffs.
    EXPECT_TRUE(doc[QStringLiteral("months")].toArray().last().toObject().contains(QStringLiteral("cost")));
    const QJsonArray networks = doc[QStringLiteral("networks")].toArray();
    const struct {
        QString name;
        qint64 seconds;
        double timeCost;
        double share;
        qint64 download, upload;
    } expected[] = {
        {QStringLiteral("Casa"), 300, 0.50, 75.0, 2000, 1000},
        {kCafe, 120, 0.10, 25.0, 800, 200},
        {QStringLiteral("(sem nome)"), 0, 0.0, 0.0, 0, 0}, // used in November only
    };
    // The loop below indexes the reply by the expected rows, so the sizes have to agree first.
    ASSERT_EQ(networks.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name.toStdString());
        const QJsonObject network = networks[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(network[QStringLiteral("name")].toString(), e.name);
        EXPECT_EQ(network[QStringLiteral("durationSeconds")].toInteger(), e.seconds);
        EXPECT_DOUBLE_EQ(network[QStringLiteral("timeCost")].toDouble(), e.timeCost);
        EXPECT_DOUBLE_EQ(network[QStringLiteral("sharePercent")].toDouble(), e.share);
        EXPECT_EQ(network[QStringLiteral("counted")].toObject()[QStringLiteral("download")].toInteger(), e.download);
        EXPECT_EQ(network[QStringLiteral("all")].toObject()[QStringLiteral("upload")].toInteger(), e.upload);
        EXPECT_FALSE(network.contains(QStringLiteral("cost")));
    }
}

// Checks the network series by text first and then, where promtool is installed, by a real parser
// of the format.
TEST_F(ServerTest, MetricsCarryEachNetworksMonthFromTheHistory)
{
    store::HistoryDatabase db(m_data.filePath(store::HistoryDatabase::fileName()));
    writeNetworks(db);
    m_server->setNetworkSource([&] { return db.networks(); });

    const HttpReply reply = get(QStringLiteral("/metrics"));
    ASSERT_EQ(reply.status, 200);
    for (const char* line : {
             "# TYPE tarnivelo_month_network_bytes_total counter\n",
             "tarnivelo_month_network_bytes_total{network=\"Casa\",direction=\"download\",counting=\"counted\"} "
             "2000\n",
             "tarnivelo_month_network_bytes_total{network=\"Café \\\"Zé\\\" \\\\ 5G\",direction=\"upload\","
             "counting=\"all\"} 200\n",
             "tarnivelo_month_network_bytes_total{network=\"(sem nome)\",direction=\"download\",counting=\"all\"} "
             "0\n",
             // The month's whole bytes keep their series.
             "tarnivelo_month_bytes_total{direction=\"download\",class=\"national\",counting=\"counted\"} 1024\n",
         }) {
        EXPECT_TRUE(reply.body.contains(line)) << line << reply.body.constData();
    }
    // Three networks, each with two directions and two ways of counting, give 12 samples. The
    // brace in the searched text keeps the TYPE line out of the count.
    EXPECT_EQ(reply.body.count("tarnivelo_month_network_bytes_total{"), 3 * 4);

    // A line feed in a name, as a connection's name may hold one.
    rules::UsageAmount some;
    some.counted.download = 7;
    // A sample has to stay on one line, so the line feed must come out as a backslash and an n;
    // left raw, it would cut the sample in two.
    const QByteArray lineFeed = net::StatusMetrics(sampleSnapshot(), {{QStringLiteral("Linha\nDois"), some}});
    EXPECT_TRUE(lineFeed.contains("{network=\"Linha\\nDois\",direction=\"download\",counting=\"counted\"} 7\n"));

    for (const QByteArray& metrics : {reply.body, lineFeed}) {
        const std::optional<ProcessResult> check = promtoolCheck(metrics);
        // Skipping comes after the text checks, so these have run even without the tool, and a
        // failure among them still fails the test.
        if (!check) {
            GTEST_SKIP()
                << "promtool (Debian package prometheus) is not installed; the format was checked by hand only";
        }
        EXPECT_TRUE(check->finished);
        EXPECT_EQ(check->exitCode, 0) << check->out.constData() << check->err.constData();
    }
}

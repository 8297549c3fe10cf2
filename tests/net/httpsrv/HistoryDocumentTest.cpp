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
    const QByteArray head = "tarnivelo_month_bytes_total{" + labels + "} ";
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(head)) {
            return line.mid(head.size()).toLongLong();
        }
    }
    return -1;
}

} // namespace

TEST(StatusMetricsClasses, TheClassesOfEachDirectionAddUpToItsBytes)
{
    rules::TickSnapshot s;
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
        EXPECT_EQ(of("total"), -1);
    }
}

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
    early.counted = {1000, 100, 10, 1, 20, 2};
    early.all = {2000, 200, 10, 1, 20, 2};
    batch.add(QDateTime(QDate(2026, 11, 20), QTime(8, 0)).toSecsSinceEpoch(), QDate(2026, 11, 20), early, {});
    batch.closes = 1;
    rules::UsageAmount late = early;
    late.seconds = 60;
    store::HistoryBatch after;
    after.add(QDateTime(QDate(2026, 12, 15), QTime(20, 0)).toSecsSinceEpoch(), QDate(2026, 12, 15), late, {});
    batch.merge(after);
    ASSERT_TRUE(db.apply(batch));
    m_server->setHistorySource([&] { return net::HistoryDocument(db, now); });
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
    ASSERT_EQ(hours.size(), 1);
    const QJsonObject hour = hours[0].toObject();
    EXPECT_EQ(hour[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15T20:00:00+00:00"));
    EXPECT_EQ(hour[QStringLiteral("durationSeconds")].toInteger(), 60);
    EXPECT_DOUBLE_EQ(hour[QStringLiteral("timeCost")].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(hour[QStringLiteral("cost")].toDouble(), 0.25); // as readers written before the name read it
    EXPECT_EQ(hour[QStringLiteral("counted")].toObject()[QStringLiteral("upint")].toInteger(), 2);
    EXPECT_EQ(hour[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(), 2000);

    const QJsonArray days = doc[QStringLiteral("days")].toArray();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-11-20"));
    EXPECT_EQ(days[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15"));

    const QJsonArray months = doc[QStringLiteral("months")].toArray();
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].toObject()[QStringLiteral("durationSeconds")].toInteger(), 600);
    EXPECT_EQ(months[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15"));
    EXPECT_FALSE(months[1].toObject()[QStringLiteral("estimated")].toBool());
}

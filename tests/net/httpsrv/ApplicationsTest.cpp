/*
 * Follows per-application traffic from the history database to the two places the server shows it,
 * the JSON history and the Prometheus metrics, and checks who may see it there. A small fixed
 * history goes in as one batch, the server reads it through callbacks that hold the database by
 * reference, and replies are boiled down to text lines or label maps for comparison. The database
 * must therefore stay alive while the server can be asked. The metrics text is also built directly
 * from a made-up list, to test its ranking and sums. The last test asks from two network
 * namespaces, with and without a password.
 */
#include "ServerFixture.h"

#include "net/StatusDocuments.h"
#include "store/HistoryDatabase.h"
#include "support/LocalZone.h"
#include "support/NetworkNamespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

using namespace tarnivelo;
using namespace tarnivelo::nettest;

namespace {

// Handed to the history document in place of the clock, so that "today" and "month" mean 15
// December and December on whatever day the tests run.
const QDateTime kNow(QDate(2026, 12, 15), QTime(21, 3, 7));

// November 2026 on no named network: 5000 bytes down and 500 up, 1000 down of them Firefox's; reset on 1 December;
// then today, the 15th, "Casa" with 3000 down and 1000 up, 2000 down and 500 up of them Firefox's.
void writeApplications(store::HistoryDatabase& db)
{
    // The ASSERT macros return from the function they stand in, so this helper has to return void.
    ASSERT_NE(db.open(QDate(2026, 12, 1)), store::HistoryDatabase::Opened::Failed);
    // Counted and total traffic are made equal, so the tests can expect the same figures for both.
    const auto amount = [](qint64 download, qint64 upload) {
        rules::UsageAmount a;
        a.seconds = 60;
        a.counted = {download, upload, 0, 0, 0, 0};
        a.all = a.counted;
        return a;
    };
    const QString firefox = QStringLiteral("firefox");
    store::HistoryBatch batch;
    batch.sequence = 1;
    // The entries below carry only the key "firefox"; the name "Firefox" reaches the documents
    // through this label.
    batch.labels.insert(firefox, {QStringLiteral("Firefox"), firefox});
    const qint64 november = QDateTime(QDate(2026, 11, 20), QTime(8, 0)).toSecsSinceEpoch();
    batch.add(november, QDate(2026, 11, 20), amount(5000, 500), {});
    // An application's amount is a part of the amount added just before, not an addition to it:
    // 5000 down with 1000 for Firefox leaves 4000 for the rest.
    batch.addApplication(november, QDate(2026, 11, 20), amount(1000, 0), {}, firefox);
    // The close stands after November's amounts and before December's, so that the former are read
    // back as last month and the latter as the current one.
    batch.close(QDate(2026, 12, 1));
    const qint64 today = QDateTime(QDate(2026, 12, 15), QTime(20, 0)).toSecsSinceEpoch();
    batch.add(today, QDate(2026, 12, 15), amount(3000, 1000), QStringLiteral("Casa"));
    batch.addApplication(today, QDate(2026, 12, 15), amount(2000, 500), QStringLiteral("Casa"), firefox);
    ASSERT_TRUE(db.apply(batch));
}

// The server's two sources of applications, read from `db` as the wiring reads the history.
void giveHistory(net::thttpsrv& server, const store::HistoryDatabase& db)
{
    // The callbacks run on later requests and keep only a reference, so `db` must outlive the last
    // request made to the server.
    server.setHistorySource([&db](const std::optional<QString>& network, bool applications) {
        return net::HistoryDocument(db, kNow, network, applications);
    });
    server.setNetworkSource([&db] { return db.networks(); });
    // Month 0 is the current one: the metrics test expects December's figures from it.
    server.setApplicationSource([&db] { return db.monthApplications(0); });
}

// Each application's name with its download, all of it, and its share, as one line of text.
QStringList summary(const QJsonArray& applications)
{
    QStringList lines;
    for (const QJsonValue& value : applications) {
        const QJsonObject application = value.toObject();
        // No precision is given for the share, so it shows the digits the document holds: 62.5
        // stays "62.5" and zero is "0".
        lines << QStringLiteral("%1 %2 %3")
                     .arg(application[QStringLiteral("name")].toString())
                     .arg(application[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger())
                     .arg(application[QStringLiteral("sharePercent")].toDouble());
    }
    return lines;
}

// The series of one family: its labels and its value.
std::map<QByteArray, qint64> series(const QByteArray& metrics, const QByteArray& name)
{
    std::map<QByteArray, qint64> found;
    // The brace in the prefix keeps out the family's "# TYPE" line and other families whose names
    // merely begin the same.
    const QByteArray head = name + '{';
    for (const QByteArray& line : metrics.split('\n')) {
        if (line.startsWith(head)) {
            // The last brace is taken, so that one inside a label's value doesn't end the labels
            // early.
            const qsizetype close = line.lastIndexOf('}');
            // For the name "f", the line f{a="b"} 7 has its closing brace at 7: five characters
            // from 2 give a="b", and the value starts at 9, past the brace and the space. A value
            // that is not a whole number would read as 0.
            found[line.mid(name.size() + 1, close - name.size() - 1)] = line.mid(close + 2).toLongLong();
        }
    }
    return found;
}

void expectPromtoolPasses(const QByteArray& metrics)
{
    const std::optional<ProcessResult> check = promtoolCheck(metrics);
    // The skip leaves only this helper, so checks after the call still run, and a failure among
    // them still fails the test.
    if (!check) {
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed; the format was checked by hand only";
    }
    EXPECT_TRUE(check->finished);
    EXPECT_EQ(check->exitCode, 0) << check->out.constData() << check->err.constData() << metrics.constData();
}

// Kept without the brace, so that it serves both to pick out the series and to check that the
// family is wholly absent.
const QByteArray kApplicationFamily("tarnivelo_month_application_bytes_total");

} // namespace

TEST_F(ServerTest, TheMachineItselfGetsTheApplicationsOfEachPeriod)
{
    // Must stand before the history is written, since the batch turns local times of day into
    // seconds: 20:00 has to be the same moment on every machine.
    testsupport::LocalZone lisbon("Europe/Lisbon");
    store::HistoryDatabase db(m_data.filePath(store::HistoryDatabase::fileName()));
    writeApplications(db);
    giveHistory(*m_server, db);

    const HttpReply history = get(QStringLiteral("/history.json"));
    ASSERT_EQ(history.status, 200);
    const QJsonObject periods =
        QJsonDocument::fromJson(history.body).object()[QStringLiteral("applications")].toObject();
    // Shares count both directions. December has 3000 + 1000 = 4000 bytes, Firefox 2000 + 500 =
    // 2500 of them, which is 62.5 %; the remaining 1500 are 37.5 %. All of December's traffic is
    // from the 15th, so today and the month agree.
    const QStringList december{"Firefox 2000 62.5", "Outro tráfego 1000 37.5"};
    EXPECT_EQ(summary(periods[QStringLiteral("today")].toArray()), december);
    EXPECT_EQ(summary(periods[QStringLiteral("month")].toArray()), december);
    // November has 5500 bytes in all: Firefox's 1000 are 18.18 %, shown as 18.2, and the other
    // 4500 are 81.8 %.
    EXPECT_EQ(summary(periods[QStringLiteral("lastMonth")].toArray()),
              (QStringList{"Firefox 1000 18.2", "Outro tráfego 4000 81.8"}));
    const QJsonObject firefox = periods[QStringLiteral("month")].toArray()[0].toObject();
    EXPECT_EQ(firefox[QStringLiteral("counted")].toObject()[QStringLiteral("upload")].toInteger(), 500);
    EXPECT_EQ(firefox[QStringLiteral("application")].toString(), QStringLiteral("firefox"));

    // One network's periods: November was on none named.
    const QJsonObject casa = QJsonDocument::fromJson(get(QStringLiteral("/history.json?rede=Casa")).body)
                                 .object()[QStringLiteral("applications")]
                                 .toObject();
    EXPECT_EQ(summary(casa[QStringLiteral("month")].toArray()), december);
    // A period without traffic still lists the rest, with a share of 0 where the division would
    // have nothing to divide by.
    EXPECT_EQ(summary(casa[QStringLiteral("lastMonth")].toArray()), QStringList{"Outro tráfego 0 0"});

    const HttpReply metrics = get(QStringLiteral("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    // Two names, two directions and two countings make eight series. The whole map is compared, so
    // a series too many fails as surely as a missing one. The rest's upload is 1000 - 500.
    const std::map<QByteArray, qint64> expected{
        {R"(application="Firefox",direction="download",counting="counted")", 2000},
        {R"(application="Firefox",direction="upload",counting="counted")", 500},
        {R"(application="Firefox",direction="download",counting="all")", 2000},
        {R"(application="Firefox",direction="upload",counting="all")", 500},
        {R"(application="Outro tráfego",direction="download",counting="counted")", 1000},
        {R"(application="Outro tráfego",direction="upload",counting="counted")", 500},
        {R"(application="Outro tráfego",direction="download",counting="all")", 1000},
        {R"(application="Outro tráfego",direction="upload",counting="all")", 500},
    };
    EXPECT_EQ(series(metrics.body, kApplicationFamily), expected);
    EXPECT_TRUE(metrics.body.contains("# TYPE tarnivelo_month_application_bytes_total counter\n"));
    // IPv6's loopback is the machine itself too.
    if (QFile::exists(QStringLiteral("/proc/net/if_inet6"))) {
        const HttpReply six = curl(QStringLiteral("http://[::1]:%1/metrics").arg(m_port));
        ASSERT_EQ(six.status, 200);
        EXPECT_TRUE(six.body.contains(kApplicationFamily));
    }
    expectPromtoolPasses(metrics.body);
}

// 22 applications and one whose two entries show under one name: the 20 busiest names each a series, the others
// summed as "outras", and the rest one of its own, so that the family still adds up to the link's bytes.
TEST(StatusMetricsApplications, TheTwentyBusiestAndTheOthersSummed)
{
    QList<store::ApplicationUsage> applications;
    // Tallies the downloads as they are added, to be compared at the end with the sum over the
    // series.
    qint64 whole = 0;
    const auto add = [&](const QString& key, const QString& name, qint64 download) {
        store::ApplicationUsage usage;
        usage.application = key;
        usage.label.name = name;
        usage.counted.download = download;
        usage.all.download = download;
        // One byte up for each entry makes the upload of a summed series tell how many entries
        // went into it.
        usage.all.upload = 1;
        applications << usage;
        whole += download;
    };
    for (int i = 1; i <= 22; ++i) {
        // Downloads fall by 1000 from App 1 with 22000 to App 22 with 1000, so App 19 has 4000 and
        // App 20 has 3000.
        add(QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i), 1000 * (23 - i));
    }
    // Two entries that show as one name, Flatpak's and the system's, smaller each than the twentieth alone.
    add(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 2000);
    // Together they have 4500, ahead of App 19; apart, neither would pass App 20's 3000. Editor
    // thus gets a series only if entries are joined by name before they are ranked.
    add(QStringLiteral("editor"), QStringLiteral("Editor"), 2500);
    store::ApplicationUsage rest;
    // The rest is known by this flag and has no name of its own here; the metrics show it as
    // "Outro tráfego".
    rest.rest = true;
    rest.counted.download = 7;
    rest.all.download = 7;
    applications << rest;
    whole += 7;

    const QByteArray text = net::StatusMetrics(sampleSnapshot(), {}, applications);
    std::map<QString, qint64> downloads; // of all the traffic
    qint64 sum = 0;
    // Picks one series for each name, the download of all traffic, so that no byte enters the sum
    // twice.
    const QRegularExpression name(QStringLiteral("^application=\"(.*)\",direction=\"download\",counting=\"all\"$"));
    for (const auto& [labels, value] : series(text, kApplicationFamily)) {
        const QRegularExpressionMatch match = name.match(QString::fromUtf8(labels));
        if (match.hasMatch()) {
            downloads[match.captured(1)] = value;
            sum += value;
        }
    }
    // Twenty names (App 1 to App 19 and Editor), "outras" and the rest. The size is checked before
    // the lookups below, because a map's operator[] adds a name it doesn't find.
    EXPECT_EQ(downloads.size(), 22u);
    EXPECT_EQ(downloads[QStringLiteral("App 1")], 22000);
    EXPECT_EQ(downloads[QStringLiteral("Editor")], 4500);
    EXPECT_EQ(downloads[QStringLiteral("App 19")], 4000);
    EXPECT_FALSE(downloads.contains(QStringLiteral("App 20")));
    // App 20, App 21 and App 22, pushed out of the twenty.
    EXPECT_EQ(downloads[QStringLiteral("outras")], 3000 + 2000 + 1000);
    EXPECT_EQ(downloads[QStringLiteral("Outro tráfego")], 7);
    EXPECT_EQ(sum, whole);
    // Three entries of one byte each; a missing series would read as 0 here and fail.
    EXPECT_EQ(series(text, kApplicationFamily)[R"(application="outras",direction="upload",counting="all")"], 3);
    expectPromtoolPasses(text);

    // Without applications the family is left out.
    EXPECT_FALSE(net::StatusMetrics(sampleSnapshot()).contains(kApplicationFamily));
}

// The server in a network namespace of its own, asked from there (from its own address and from loopback) and from
// a second namespace across a veth pair, as a household member's device asks.
TEST(ApplicationsPrivacy, OnlyTheMachineItselfOrWhoeverGaveThePasswordSeesTheApplications)
{
    if (const QString why = testsupport::namespaceTestsUnavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    // Declared before the server, so the namespaces are still there when the server is destroyed.
    testsupport::NamespacePair pair;
    if (const QString failure = pair.Make(QStringLiteral("ap"), QStringLiteral("10.215")); !failure.isEmpty()) {
        // Where the pair can't be had on this machine the test is skipped; any other failure to
        // make it is a real one.
        if (!pair.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        FAIL() << failure.toStdString();
    }
    testsupport::LocalZone lisbon("Europe/Lisbon");
    // Locals go in reverse order: first the server, then the database its callbacks refer to, then
    // the directory given to both.
    QTemporaryDir data;
    store::HistoryDatabase db(data.filePath(store::HistoryDatabase::fileName()));
    writeApplications(db);
    net::thttpsrv server(data.path());
    server.setSnapshot(sampleSnapshot());
    giveHistory(server, db);
    // Its listening socket is made, and so belongs, in the first namespace.
    ASSERT_EQ(testsupport::inNamespace(pair.nsA, [&] { return server.StartServer(0); }), net::ListenFailure::None);
    // Port 0 leaves the choice to the kernel, so the number is known only after the start.
    const int port = server.port();

    // The second and third cases change one thing each against the first: the password, then the
    // place asked from. A connection to the machine's own address has that address at both ends,
    // so it must count as local without being loopback.
    const struct {
        const char* from;
        QString ns;
        QString address;
        const char* password; // set on the server, and given
        bool applications;
    } cases[] = {
        {"another machine", pair.nsB, pair.addressA, "", false},
        {"another machine with the password", pair.nsB, pair.addressA, "pão-42", true},
        {"the machine, to its own address", pair.nsA, pair.addressA, "", true},
        {"the machine, over loopback", pair.nsA, QStringLiteral("127.0.0.1"), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const QString password = QString::fromUtf8(c.password);
        // Set anew in each round, an empty one included, so that the password of the second case
        // doesn't carry over to the third.
        server.setPassword(password);
        const QStringList login =
            password.isEmpty() ? QStringList{} : QStringList{QStringLiteral("-u"), QStringLiteral("x:") + password};
        const auto ask = [&](const QString& path) {
            // Only curl is moved into the case's namespace, by the command put before it; the
            // server goes on running in this process.
            return curl(QStringLiteral("http://%1:%2%3").arg(c.address).arg(port).arg(path), login, 20'000,
                        {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), c.ns});
        };

        const HttpReply history = ask(QStringLiteral("/history.json"));
        ASSERT_EQ(history.status, 200) << history.curlExit;
        const QJsonObject doc = QJsonDocument::fromJson(history.body).object();
        // The rest of the document is the same either way.
        EXPECT_EQ(doc[QStringLiteral("days")].toArray().size(), 2);
        EXPECT_EQ(doc[QStringLiteral("networks")].toArray().size(), 2);
        EXPECT_EQ(doc.contains(QStringLiteral("applications")), c.applications);
        // Searches the raw body, so the name is caught under whatever key it might appear.
        EXPECT_EQ(history.body.contains("Firefox"), c.applications);

        const HttpReply metrics = ask(QStringLiteral("/metrics"));
        ASSERT_EQ(metrics.status, 200);
        // Traffic by network stays visible to each of the askers; only the application family
        // depends on who asks.
        EXPECT_TRUE(metrics.body.contains("tarnivelo_month_network_bytes_total{network=\"Casa\""));
        EXPECT_EQ(metrics.body.contains(kApplicationFamily), c.applications);
        EXPECT_EQ(metrics.body.contains("Firefox"), c.applications);
    }
    server.StopServer();
}

/*
 * Runs the wiring's HTTP server on real loopback ports and checks it from outside, with curl and
 * plain TCP connections. The settings decide whether a server exists, ticks start it and feed it,
 * and ApplyHttpSettings or the options dialog restarts or removes it. A server object can exist
 * without listening, when its port is taken, so the tests check the pointer and the listening
 * state separately. The last test compares the served figures with those in the monitor's history
 * file.
 */
#include "WiringFixture.h"
#include "app/DesktopWiring.h"
#include "net/httpsrv/HeldPort.h"
#include "net/httpsrv/HttpClient.h"
#include "net/thttpsrv.h"
#include "store/HistoryDatabase.h"
#include "ui/Tfopcoes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::app::testing {
namespace {

// Binding to port 0 makes the kernel choose an unused port, and getsockname reads back which one.
// The socket is closed before returning so that the server can bind the port itself; nothing holds
// it in the meantime.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Goes in as the size of the buffer and comes back as the size of the address, so it must be
    // set before the call.
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The kernel completes a TCP connection for a listening socket before the program accepts it. The
// check therefore works from the test's own thread, without the server having to handle events
// meanwhile.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

using WiringHttpTest = WiringTest;

TEST_F(WiringHttpTest, ServerFollowsTheSettingsAndShowsEveryTick)
{
    const int port = freePort();
    prepare([port](rules::Settings& settings, rules::MonthTotals&) {
        settings.top.activhttp = true;
        settings.top.httpport = port;
        settings.top.httppwd = QStringLiteral("segredo");
    });
    table.plug(QStringLiteral("eth0"), 1000, 2000);
    start();
    DesktopWiring wiring(*form, boxes, fixtureClock);
    tick();
    tick();
    table.counters(1000 + 4096, 2000);
    tick();

    ASSERT_NE(wiring.httpServer(), nullptr);
    EXPECT_TRUE(accepts(port));
    const QString url = QStringLiteral("http://127.0.0.1:%1/status.json").arg(port);
    // With a password set, a request without credentials is turned away. The settings above give a
    // password but no user name, and the name "quem" is accepted along with the right password.
    EXPECT_EQ(nettest::curl(url).status, 401);
    const nettest::HttpReply reply = nettest::curl(url, {QStringLiteral("-u"), QStringLiteral("quem:segredo")});
    ASSERT_EQ(reply.status, 200);
    const QJsonObject doc = QJsonDocument::fromJson(reply.body).object();
    EXPECT_TRUE(doc[QStringLiteral("connected")].toBool());
    EXPECT_EQ(doc[QStringLiteral("connection")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("eth0"));

    // Applying the options again with the server on restarts its listener on the same port.
    net::thttpsrv* server = wiring.httpServer();
    // A copy, so the later change to activhttp reaches the server through ApplyHttpSettings and
    // not by editing the form's settings in place.
    rules::Options top = form->settings().top;
    wiring.ApplyHttpSettings(top);
    // The server object survives being applied again; only its listener is restarted, so the
    // pointer taken before stays good.
    EXPECT_EQ(wiring.httpServer(), server);
    EXPECT_TRUE(server->listening());
    EXPECT_EQ(server->port(), port);
    EXPECT_TRUE(accepts(port));

    // Turned off: the server is gone and nothing listens.
    top.activhttp = false;
    wiring.ApplyHttpSettings(top);
    EXPECT_EQ(wiring.httpServer(), nullptr);
    EXPECT_FALSE(accepts(port));
    tick();
    EXPECT_EQ(wiring.httpServer(), nullptr) << "a tick does not bring it back";
}

TEST_F(WiringHttpTest, APortHeldByAnotherProgramIsToldWhenTheOptionsAreApplied)
{
    // Another program listens on every IPv4 address of a port.
    nettest::HeldPort holder;
    const int port = holder.port();
    // Without a held port the rest of the test would prove nothing.
    ASSERT_NE(port, 0);
    const QString busy =
        QStringLiteral("Não foi possível activar o servidor HTTP na porta %1: a porta está ocupada por "
                       "outro programa. Escolha outra porta.")
            .arg(port);
    prepare([port](rules::Settings& settings, rules::MonthTotals&) {
        settings.top.activhttp = true;
        settings.top.httpport = port;
    });
    start();
    DesktopWiring wiring(*form, boxes, fixtureClock);
    // The first tick starts the server and shows nothing.
    tick();
    // The server object is kept although it could not take its port; a non-null pointer does not
    // mean that anything listens.
    ASSERT_NE(wiring.httpServer(), nullptr);
    EXPECT_FALSE(wiring.httpServer()->listening());
    // A failure met at a tick opens no box. The box comes only when the user applies the options,
    // while the page's label tells it in both cases.
    EXPECT_TRUE(boxes.errors.empty());

    // The options' page says it as soon as they open.
    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    auto* said = dialog->findChild<QLabel*>(QStringLiteral("lhttperro"));
    ASSERT_NE(said, nullptr);
    // isHidden() looks at the label's own state. isVisible() would also be false when the label
    // merely sits on a page that is not the current one.
    EXPECT_FALSE(said->isHidden());
    EXPECT_EQ(said->text(), busy);

    // Applied while the port is still held: a box says why and what to do, and the page still says it.
    ASSERT_TRUE(dialog->baplicarClick());
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors.at(0).text, busy);
    EXPECT_EQ(said->text(), busy);
    EXPECT_FALSE(wiring.httpServer()->listening());

    // The other program gone, applied again: the server listens and nothing more is said.
    holder.release();
    ASSERT_TRUE(dialog->baplicarClick());
    // The count is still the one from the refused attempt, so the successful apply opened no
    // further box.
    EXPECT_EQ(boxes.errors.size(), 1u);
    EXPECT_TRUE(said->isHidden());
    EXPECT_TRUE(wiring.httpServer()->listening());
    EXPECT_TRUE(accepts(port));
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WiringHttpTest, OffAtStartNothingListens)
{
    const int port = freePort();
    // Only the port is set. Having a port number does not turn the server on; activhttp is left at
    // its default, which the test expects to be off.
    prepare([port](rules::Settings& settings, rules::MonthTotals&) { settings.top.httpport = port; });
    start();
    DesktopWiring wiring(*form, boxes, fixtureClock);
    tick();
    EXPECT_EQ(wiring.httpServer(), nullptr);
    EXPECT_FALSE(accepts(port));
}

// The server reads the history the monitor writes: each network's month for /metrics, one network's days for
// /history.json?rede=, at the request and not at the tick.
TEST_F(WiringHttpTest, TheServerReadsEachNetworkFromTheMonitorsHistory)
{
    const int port = freePort();
    // No password is set here, so the requests below need no credentials.
    prepare([port](rules::Settings& settings, rules::MonthTotals&) {
        settings.top.activhttp = true;
        settings.top.httpport = port;
    });
    table.plug(QStringLiteral("eth0"), 0, 0);
    start();
    DesktopWiring wiring(*form, boxes, fixtureClock);
    quint64 rx = 0;
    for (int second = 0; second < 70; ++second) { // past a minute's write
        rx += 1000;
        table.counters(rx, 100);
        tick();
    }
    // The expected figures are read from the file and not worked out as 70 × 1000 bytes, because
    // the ticks after the last minute's write are not in it yet.
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly()) << db.error().toStdString();
    const QList<store::NetworkUsage> networks = db.networks();
    ASSERT_EQ(networks.size(), 1);
    EXPECT_EQ(networks[0].network, QStringLiteral("eth0"));
    ASSERT_GT(networks[0].month.all.download, 0);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const nettest::HttpReply metrics = nettest::curl(base + QStringLiteral("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    // The closing newline is part of the match. Without it an expected 6000 would also be found at
    // the start of 60000.
    EXPECT_TRUE(metrics.body.contains(
        QByteArray("tarnivelo_month_network_bytes_total{network=\"eth0\",direction=\"download\",counting=\"all\"} " +
                   QByteArray::number(networks[0].month.all.download) + '\n')))
        << metrics.body.constData();
    // No application was seen: all the month's bytes are the rest's. Asked from the machine itself, so given.
    const QByteArray rest =
        "tarnivelo_month_application_bytes_total{application=\"Outro tráfego\",direction=\"download\","
        "counting=\"all\"} " +
        QByteArray::number(networks[0].month.all.download) + '\n';
    EXPECT_TRUE(metrics.body.contains(rest)) << metrics.body.constData();

    const nettest::HttpReply eth0 = nettest::curl(base + QStringLiteral("/history.json?rede=eth0"));
    ASSERT_EQ(eth0.status, 200);
    const QJsonObject doc = QJsonDocument::fromJson(eth0.body).object();
    // The ticks all fall on one day, so the network has a single day to give.
    EXPECT_EQ(doc[QStringLiteral("days")].toArray().size(), 1);
    EXPECT_EQ(doc[QStringLiteral("networks")].toArray().at(0).toObject()[QStringLiteral("name")].toString(),
              QStringLiteral("eth0"));
    // The month's list has one entry, marked as the rest, and it must carry the network's whole
    // download, as no application took a share of it.
    const QJsonArray month = doc[QStringLiteral("applications")].toObject()[QStringLiteral("month")].toArray();
    ASSERT_EQ(month.size(), 1);
    EXPECT_TRUE(month[0].toObject()[QStringLiteral("rest")].toBool());
    EXPECT_EQ(month[0].toObject()[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(),
              networks[0].month.all.download);
    // A network the history does not know is an error, not an empty document.
    EXPECT_EQ(nettest::curl(base + QStringLiteral("/history.json?rede=wlan0")).status, 404);
}

} // namespace
} // namespace tarnivelo::app::testing

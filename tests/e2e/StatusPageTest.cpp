#include "MeterFixture.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

using namespace tarnivelo::e2e;

namespace {

struct Reply {
    int curlExit = -1;
    int status = 0;
    QByteArray head;
    QByteArray body;
};

class StatusPageTest : public MeterTest {
protected:
    // curl run in the peer's namespace: a browser elsewhere on the LAN, reaching the meter's address.
    Reply fetch(const QString& path, const QStringList& extra = {}) const
    {
        QProcess curl;
        QStringList arguments{QStringLiteral("netns"),      QStringLiteral("exec"), m_nsB,
                              QStringLiteral("curl"),       QStringLiteral("-s"),   QStringLiteral("-i"),
                              QStringLiteral("--max-time"), QStringLiteral("10")};
        arguments << extra << QStringLiteral("http://%1:888%2").arg(m_addressA, path);
        curl.start(QStringLiteral("ip"), arguments);
        Reply reply;
        if (!curl.waitForFinished(15'000)) {
            curl.kill();
            curl.waitForFinished();
            return reply;
        }
        reply.curlExit = curl.exitCode();
        const QByteArray out = curl.readAllStandardOutput();
        const qsizetype end = out.indexOf("\r\n\r\n");
        reply.head = end < 0 ? out : out.left(end);
        reply.body = end < 0 ? QByteArray() : out.mid(end + 4);
        reply.status = reply.head.split(' ').value(1).toInt();
        return reply;
    }

    void enableServer()
    {
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("activhttp=1\r\nhttpport=888\r\n");
    }

    // The server starts with the settings of the first tick.
    Reply waitForPage()
    {
        Reply reply;
        for (int i = 0; i < 50; ++i) {
            reply = fetch(QStringLiteral("/"));
            if (reply.status == 200) {
                break;
            }
            QThread::msleep(100);
        }
        return reply;
    }
};

TEST_F(StatusPageTest, ABrowserOnTheLanSeesTheLiveConnection)
{
    enableServer();
    startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    sendTraffic(20, 1000, true);
    waitForLine([](const QStringList& f) { return f.size() == 15 && f[4].toLongLong() >= 20000; }, 5000);

    const Reply page = waitForPage();
    ASSERT_EQ(page.status, 200) << page.head.constData();
    EXPECT_TRUE(page.head.contains("Server: Tarnivelo/"));
    EXPECT_TRUE(page.head.contains("X-tickcount: "));
    EXPECT_TRUE(page.head.contains("Content-Type: text/html; charset=ISO-8859-1"));
    EXPECT_TRUE(page.body.contains(QByteArray(">" + m_veth.toLatin1() + "<"))) << "the connection's name on the page";
    EXPECT_TRUE(page.body.contains("(Esta p&aacute;gina &eacute; actualizada automaticamente de 30 em 30 seg.)"));
    EXPECT_FALSE(page.body.contains("%duracao%"));

    for (const char* path : {"/download.png", "/upload.png"}) {
        const Reply png = fetch(QString::fromLatin1(path));
        EXPECT_EQ(png.status, 200) << path;
        QImage image;
        EXPECT_TRUE(image.loadFromData(png.body, "PNG")) << path;
        EXPECT_EQ(image.size(), QSize(250, 77)) << path;
    }
    const Reply icon = fetch(QStringLiteral("/favicon.ico"));
    EXPECT_EQ(icon.status, 200);
    EXPECT_TRUE(icon.head.contains("Last-Modified: Sun, 17 Jun 2001 00:00:00 GMT"));
    EXPECT_EQ(fetch(QStringLiteral("/DOWNLOAD.PNG")).status, 404);
    const Reply head = fetch(QStringLiteral("/"), {QStringLiteral("-I")});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());

    // The machine-readable figures: the connection is open and the bytes sent to it are counted.
    const Reply json = fetch(QStringLiteral("/status.json"));
    ASSERT_EQ(json.status, 200);
    const QJsonObject doc = QJsonDocument::fromJson(json.body).object();
    EXPECT_TRUE(doc[QStringLiteral("connected")].toBool());
    const QJsonObject conn = doc[QStringLiteral("connection")].toObject();
    EXPECT_EQ(conn[QStringLiteral("name")].toString(), m_veth);
    EXPECT_GE(conn[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(), 20000);
    EXPECT_TRUE(fetch(QStringLiteral("/metrics")).body.contains("tarnivelo_connected 1\n"));

    // An edited "mhtml.htm" is served at the next request, no restart.
    {
        QFile file(dataFile(QStringLiteral("mhtml.htm")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>%nomlig% %ver%</p>\n");
    }
    const Reply edited = fetch(QStringLiteral("/"));
    EXPECT_TRUE(edited.body.startsWith(QByteArray("<p>" + m_veth.toLatin1() + " "))) << edited.body.constData();
    EXPECT_FALSE(edited.body.endsWith("\n"));
}

TEST_F(StatusPageTest, TurnedOffNothingListens)
{
    startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    const Reply reply = fetch(QStringLiteral("/"));
    EXPECT_EQ(reply.curlExit, 7) << "connection refused expected";
}

} // namespace

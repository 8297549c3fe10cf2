/*
 * Drives a running server through curl and raw sockets and compares its answers with the figures
 * of sampleSnapshot and the pictures of testGraph. ServerTest starts a new server on a free port
 * with an empty data directory for each test, so a password, snapshot or graph source set in one
 * test does not reach the next. A test typically changes one input on m_server, requests a path
 * with get() and checks status, headers and body. Further tests cover what lies around the pages:
 * slow clients, restarting, IPv6 and a port that is already taken.
 */
#include "HeldPort.h"
#include "ServerFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tarnivelo::nettest {
namespace {

QByteArray latin1(const char* text)
{
    // The literals are UTF-8 while the pages are ISO-8859-1, so expected text with accents has to
    // be converted before it is compared byte by byte.
    return QString::fromUtf8(text).toLatin1();
}

void expectCommonHeaders(const HttpReply& reply)
{
    EXPECT_EQ(reply.header("Server"), QByteArray("Tarnivelo/3.0.0.0"));
    // Counting the entries, without regard to case, also catches a header that was sent twice,
    // which a lookup of its value need not show.
    for (const char* name : {"Server", "X-tickcount"}) {
        const auto count = std::count_if(reply.headers.begin(), reply.headers.end(), [name](const auto& h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        EXPECT_EQ(count, 1) << name;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    EXPECT_TRUE(digits.match(QString::fromLatin1(reply.header("X-tickcount"))).hasMatch())
        << reply.header("X-tickcount").constData();
}

QImage decodePng(const QByteArray& bytes)
{
    QImage image;
    // The format is named, so data in another image format is not accepted. A failed load leaves a
    // null image, which then fails the size or pixel comparison of the caller.
    image.loadFromData(bytes, "PNG");
    return image;
}

TEST_F(ServerTest, PageShowsTheTickFigures)
{
    const HttpReply reply = get(QStringLiteral("/"));
    ASSERT_EQ(reply.curlExit, 0);
    EXPECT_EQ(reply.status, 200);
    expectCommonHeaders(reply);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("text/html; charset=ISO-8859-1"));
    const QByteArray& page = reply.body;
    // The expected texts follow from sampleSnapshot: 3725 s is 1 h 2 min 5 s, and 512 bytes per
    // second is 0.50 KB/s. The month adds the open connection to the stored totals: 100 + 3725 s
    // is 01:03:45, 10.00 + 0.25 + 1234.50 is 1 244.75 and 1536 + 512 bytes is 2.00 KB. The title
    // attribute carries the traffic without exceptions, 2048 bytes, beside the 512 that are
    // counted.
    for (const QByteArray& expected : {
             QByteArray("<title>Tarnivelo</title>"),
             QByteArray("<meta http-equiv=\"refresh\" content=\"30\">"),
             QByteArray(">15-12-2026<"),
             QByteArray(">20:01:02<"),
             QByteArray(">01:02:05<"),
             QByteArray(">Normal<"),
             QByteArray(">1 234.50 &#8364;<"),
             QByteArray("0.50 KB/s<img"),
             QByteArray("1.00 MB/s<img"),
             QByteArray("src=\"download.png\""),
             QByteArray("alt=\"Upload\""),
             QByteArray(">512 B<"),
             QByteArray(">1 023 B<"),
             QByteArray(">1.00 KB<"),
             QByteArray(">1.50 MB<"),
             QByteArray("title=\"Sem excep&ccedil;&otilde;es: 2.00 KB\">512 B<"),
             latin1(">Ligação Casa<"),
             QByteArray(">01:03:45<"),
             QByteArray(">1 244.75 &#8364;<"),
             QByteArray(">2.00 KB<"),
             QByteArray("(Esta p&aacute;gina &eacute; actualizada automaticamente de 30 em 30 seg.)"),
             QByteArray("Tarnivelo 3.0.0.0"),
         }) {
        EXPECT_TRUE(page.contains(expected)) << expected.constData();
    }
    EXPECT_FALSE(page.contains("%")) << "a placeholder was left unexpanded";
    for (const char c : page) {
        // The casts matter where char is signed: a byte such as 0x85 would be negative there, pass
        // as below 0x80 and make the check empty.
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xA0)
            << "a byte that ISO-8859-1 gives no character";
    }
}

TEST_F(ServerTest, NextTickIsServedAndQueryIsIgnored)
{
    EXPECT_TRUE(get(QStringLiteral("/")).body.contains(">01:02:05<"));
    rules::TickSnapshot next = sampleSnapshot();
    // One second more than the sample, so 01:02:05 must turn into 01:02:06. The second request
    // also carries a query, which must not change which page is found.
    next.conn.sduracao = 3726;
    m_server->setSnapshot(next);
    const HttpReply reply = get(QStringLiteral("/?refresh=1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains(">01:02:06<"));
}

TEST_F(ServerTest, GraphsArePngCopiesOfTheGraphs)
{
    struct Case {
        const char* path;
        QColor trace;
    };
    for (const Case& c : {Case{"/download.png", kDownloadTrace}, Case{"/upload.png", kUploadTrace}}) {
        SCOPED_TRACE(c.path);
        const HttpReply reply = get(QString::fromLatin1(c.path));
        ASSERT_EQ(reply.status, 200);
        expectCommonHeaders(reply);
        EXPECT_EQ(reply.header("Content-Type"), QByteArray("image/png"));
        EXPECT_EQ(reply.header("Cache-Control"),
                  QByteArray("no-store, no-cache, must-revalidate, pre-check=0, post-check=0, max-age=0"));
        EXPECT_EQ(reply.header("Pragma"), QByteArray("no-cache"));
        EXPECT_FALSE(reply.hasHeader("Last-Modified"));
        const QImage image = decodePng(reply.body);
        ASSERT_EQ(image.size(), QSize(250, 77));
        // Phase 0 and phase 40 are the ones the fixture's graph sources draw with, so the expected
        // picture can be drawn again here.
        const QImage expected = testGraph(c.trace, c.trace == kDownloadTrace ? 0 : 40);
        // QImage equality also compares the pixel format, and a decoded PNG may come in another
        // one than the RGB32 of testGraph.
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), expected);
    }
    // Every request copies the graph as it is now.
    m_downloadPhase = 90;
    // The fixture's download source reads m_downloadPhase at each call, so changing the member is
    // enough to move the graph.
    EXPECT_EQ(decodePng(get(QStringLiteral("/download.png")).body).convertToFormat(QImage::Format_RGB32),
              testGraph(kDownloadTrace, 90));
}

// The zlib stream of a PNG's first IDAT chunk: its two header bytes say the level class it was written with.
QByteArray firstImageData(const QByteArray& png)
{
    qsizetype at = 8; // signature
    // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte checksum. The
    // loop needs the first eight bytes to be present before it reads them.
    while (at + 8 <= png.size()) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT") {
            return png.mid(at + 8, length);
        }
        // The length counts the data alone; length, type and checksum add 12 bytes. A PNG of 33
        // header bytes thus goes from 8 to 8 + 12 + 13 = 33, where the chunk after IHDR starts.
        at += 12 + length;
    }
    // No IDAT was found; the empty result fails the caller's size check.
    return {};
}

TEST_F(ServerTest, GraphsAreCompressedAtTheHighestLevel)
{
    for (const char* path : {"/download.png", "/upload.png"}) {
        SCOPED_TRACE(path);
        const HttpReply reply = get(QString::fromLatin1(path));
        ASSERT_EQ(reply.status, 200);
        // Unpacked, 250 × 77 pixels of three bytes are over 57,000 bytes; a few lines on black pack far below.
        EXPECT_LT(reply.body.size(), 5000);
        const QByteArray stream = firstImageData(reply.body);
        // The second byte is read next, so the test must stop here if the stream is shorter.
        ASSERT_GE(stream.size(), 2);
        // zlib's FLEVEL field (the top two bits of the second byte) is 3 for levels 7 to 9 only.
        EXPECT_EQ(static_cast<unsigned char>(stream[1]) >> 6, 3) << "zlib level class";
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        const QImage expected = testGraph(path == std::string("/upload.png") ? kUploadTrace : kDownloadTrace,
                                          path == std::string("/upload.png") ? 40 : 0);
        EXPECT_EQ(decodePng(reply.body).convertToFormat(QImage::Format_RGB32), expected);
        // The picture is encoded once per change of the graph: asked again, the same bytes come back.
        EXPECT_EQ(get(QString::fromLatin1(path)).body, reply.body);
    }
}

TEST_F(ServerTest, GraphDrawnInPlaceIsServedAsItIsNow)
{
    // The statistics window keeps one picture per graph and draws into it as the speeds come.
    QImage live = testGraph(kDownloadTrace, 0);
    // The source returns the picture as it is at the moment of the call, and the third member,
    // which announces changes, is left out. The server therefore has to notice by itself that the
    // picture differs. The lambda refers to a local, so no request may be served from it after
    // this test has ended.
    m_server->setGraphSources({[&live] { return live; }, {}});
    auto served = [this] {
        return decodePng(get(QStringLiteral("/download.png")).body).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(served(), live);
    // Asked again without a change, the answer must still be the same picture.
    EXPECT_EQ(served(), live);
    // A single changed pixel must be enough for the picture to be encoded anew.
    live.setPixel(10, 10, qRgb(255, 255, 255));
    EXPECT_EQ(served().pixel(10, 10), qRgb(255, 255, 255));
    {
        // The inner scope ends the painter, and with it the drawing, before the picture is
        // requested again.
        QPainter painter(&live);
        painter.fillRect(0, 0, 250, 77, Qt::blue);
    }
    EXPECT_EQ(served(), live);
    // No graph given: a blank one of the same size.
    m_server->setGraphSources({});
    const QImage blank = served();
    EXPECT_EQ(blank.size(), QSize(250, 77));
    EXPECT_EQ(blank.pixel(100, 40), qRgb(0, 0, 0));
}

TEST_F(ServerTest, AnnouncedGraphIsEncodedOncePerAdvance)
{
    // The program's statistics window tells the server when its graphs move on; between two such calls the
    // picture already encoded is served without asking the main thread.
    QImage live = testGraph(kDownloadTrace, 0);
    // Counts the calls of the source, which shows whether an answer came from the picture already
    // encoded.
    int asked = 0;
    // The true at the end promises that graphsAdvanced() will be called for each change. Without
    // that call the server goes on serving the old picture, as the check against before shows.
    m_server->setGraphSources({[&] {
                                   ++asked;
                                   return live;
                               },
                               {},
                               true});
    auto served = [this] {
        return decodePng(get(QStringLiteral("/download.png")).body).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(served(), live);
    EXPECT_EQ(served(), live);
    EXPECT_EQ(asked, 1);
    // Keeps the old picture for comparison; assigning a new image to live does not touch this
    // copy.
    const QImage before = live;
    live = testGraph(kDownloadTrace, 60);
    EXPECT_EQ(served(), before) << "served again before the graph was said to move";
    m_server->graphsAdvanced();
    EXPECT_EQ(served(), live);
    // Four requests have been answered with two calls: one for the first picture and one after
    // graphsAdvanced().
    EXPECT_EQ(asked, 2);
}

TEST_F(ServerTest, IconIsTheProgramsOwn)
{
    const HttpReply reply = get(QStringLiteral("/favicon.ico"));
    ASSERT_EQ(reply.status, 200);
    expectCommonHeaders(reply);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("image/x-icon"));
    EXPECT_EQ(reply.header("Last-Modified"), QByteArray("Sun, 17 Jun 2001 00:00:00 GMT"));
    EXPECT_FALSE(reply.hasHeader("Cache-Control"));
    EXPECT_FALSE(reply.hasHeader("Pragma"));
    // ICO header: reserved 0, type 1, one image of 16 × 16 with 16 colours.
    ASSERT_GE(reply.body.size(), 22);
    // The length is given explicitly because the literal contains zero bytes, at the first of
    // which it would otherwise end. The 22 bytes asked for above are this 6-byte header and one
    // 16-byte directory entry.
    EXPECT_EQ(reply.body.left(6), QByteArray("\0\0\1\0\1\0", 6));
    EXPECT_EQ(static_cast<unsigned char>(reply.body[6]), 16);
    EXPECT_EQ(static_cast<unsigned char>(reply.body[7]), 16);
    EXPECT_EQ(static_cast<unsigned char>(reply.body[8]), 16);
    // QBuffer takes a non-const pointer, but the reader only reads through it.
    QBuffer buffer(const_cast<QByteArray*>(&reply.body));
    QImageReader reader(&buffer, "ico");
    // Reading ICO depends on an image plugin that may not be installed; without it the header
    // checks above have to do.
    if (reader.canRead()) {
        EXPECT_EQ(reader.read().size(), QSize(16, 16));
    }
}

TEST_F(ServerTest, PathsAreComparedExactly)
{
    // Another letter case, a trailing slash or a doubled slash makes a different path: nothing is
    // normalised before the lookup, and each of these must end in the 404 page.
    for (const char* path : {"/index.html", "/DOWNLOAD.PNG", "/favicon.ico/", "/download.png/", "//"}) {
        SCOPED_TRACE(path);
        const HttpReply reply = get(QString::fromLatin1(path));
        EXPECT_EQ(reply.status, 404);
        expectCommonHeaders(reply);
        EXPECT_EQ(reply.body,
                  QByteArray("<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>"));
    }
}

TEST_F(ServerTest, PasswordIsAskedForEveryPath)
{
    m_server->setPassword(QStringLiteral("pão-42"));
    const QByteArray failed =
        latin1("<html><head><title>Erro</title></head><body><h1>Autenticação falhada</h1></body></html>");
    struct Case {
        const char* path;
        QStringList credentials;
        int status;
    };
    // Only the part after the colon counts. The table uses several user names with the right
    // password and expects all of them to be let in.
    const QString right = QStringLiteral("qualquer:pão-42");
    // The password is checked before the path: "/nada" gives 401 without credentials and 404 only
    // with the right ones, so a stranger does not learn which paths exist. The wrong entries
    // differ from the password in an accent or in letter case.
    const std::vector<Case> cases{
        {"/", {}, 401},
        {"/", {QStringLiteral("-u"), QStringLiteral("admin:pao-42")}, 401},
        {"/", {QStringLiteral("-u"), QStringLiteral("admin:PÃO-42")}, 401},
        {"/", {QStringLiteral("-u"), right}, 200},
        {"/", {QStringLiteral("-u"), QStringLiteral("outro:pão-42")}, 200},
        {"/download.png", {}, 401},
        {"/download.png", {QStringLiteral("-u"), right}, 200},
        {"/favicon.ico", {}, 401},
        {"/favicon.ico", {QStringLiteral("-u"), right}, 200},
        {"/status.json", {}, 401},
        {"/metrics", {QStringLiteral("-u"), right}, 200},
        {"/history.json", {}, 401},
        {"/nada", {}, 401},
        {"/nada", {QStringLiteral("-u"), right}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.credentials.join(' ').toStdString());
        const HttpReply reply = get(QString::fromLatin1(c.path), c.credentials);
        EXPECT_EQ(reply.status, c.status);
        expectCommonHeaders(reply);
        // A 401 must name the scheme and realm, or a browser would not ask for the password; any
        // other answer must not carry the header.
        if (c.status == 401) {
            EXPECT_EQ(reply.header("WWW-Authenticate"), QByteArray("Basic realm=\"Tarnivelo\""));
            EXPECT_EQ(reply.body, failed);
        } else {
            EXPECT_FALSE(reply.hasHeader("WWW-Authenticate"));
        }
    }
    // An empty password serves everyone again.
    m_server->setPassword(QString());
    EXPECT_EQ(get(QStringLiteral("/")).status, 200);
}

TEST_F(ServerTest, WrongPasswordsAreSlowedDown)
{
    m_server->setPassword(QStringLiteral("certa"));
    const QStringList wrong{QStringLiteral("-u"), QStringLiteral("x:errada")};
    // The first failure finds no earlier one on record and so is not held up; its time is kept for
    // the failure message.
    qint64 first = get(QStringLiteral("/"), wrong).elapsedMs;
    HttpReply last;
    for (int i = 0; i < 4; ++i) {
        // Each round adds a failure, so the waits are 100, 200, 400 and 800 ms, and last ends up
        // with the longest. The limit of 700 ms below leaves some room under the 800.
        last = get(QStringLiteral("/"), wrong);
        EXPECT_EQ(last.status, 401);
    }
    // After four failures the next check waits at least 800 ms (100, 200, 400, 800...).
    EXPECT_GE(last.elapsedMs, 700) << "first " << first;
    // The right password from the same address is still accepted once its turn comes, and clears the record.
    EXPECT_EQ(get(QStringLiteral("/"), {QStringLiteral("-u"), QStringLiteral("y:certa")}).status, 200);
    // The success just before has cleared five failures, so this request must not be made to wait
    // again.
    EXPECT_LT(get(QStringLiteral("/"), {QStringLiteral("-u"), QStringLiteral("y:certa")}).elapsedMs, 700);
}

TEST_F(ServerTest, HeadAnswersHeadersOnly)
{
    const HttpReply full = get(QStringLiteral("/"));
    const HttpReply head = get(QStringLiteral("/"), {QStringLiteral("-I")});
    EXPECT_EQ(head.status, 200);
    expectCommonHeaders(head);
    EXPECT_TRUE(head.body.isEmpty());
    // A HEAD answer must announce the length of the body that GET would have sent. The two can be
    // compared because both requests see the same snapshot.
    EXPECT_EQ(head.header("Content-Length").toLongLong(), full.body.size());
    EXPECT_EQ(head.header("Content-Type"), QByteArray("text/html; charset=ISO-8859-1"));
}

TEST_F(ServerTest, PostReachesTheSameHandler)
{
    // With --data curl sends a POST with a body; the page must come out as it does for GET.
    const HttpReply withBody = get(QStringLiteral("/"), {QStringLiteral("--data"), QStringLiteral("a=1")});
    EXPECT_EQ(withBody.status, 200);
    expectCommonHeaders(withBody);
    EXPECT_TRUE(withBody.body.contains(">01:02:05<"));
    // Here the method is POST but no body is sent, which must not leave the server waiting for
    // one.
    const HttpReply empty = get(QStringLiteral("/metrics"), {QStringLiteral("-X"), QStringLiteral("POST")});
    EXPECT_EQ(empty.status, 200);
    const HttpReply unknown = get(QStringLiteral("/x"), {QStringLiteral("--data"), QStringLiteral("a=1")});
    EXPECT_EQ(unknown.status, 404);
    expectCommonHeaders(unknown);
}

TEST_F(ServerTest, KeepAliveServesTwoRequestsOnOneConnection)
{
    // curl fetches both addresses in one run and prints a line for each. num_connects is the
    // number of new connections a transfer needed, so 1 and then 0 proves that the second request
    // reused the first connection.
    const ProcessResult run =
        runWithEvents(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                               QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                               QStringLiteral("%{http_code} %{num_connects}\\n"),
                                               url(QStringLiteral("/")), url(QStringLiteral("/download.png"))});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, QByteArray("200 1\n200 0\n"));
}

TEST_F(ServerTest, EditedTemplateIsServedWithoutRestart)
{
    const QString path = m_data.filePath(QStringLiteral("mhtml.htm"));
    // The file is closed when the lambda returns, so the whole content is on disk before the next
    // request reads it.
    auto write = [&path](const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    write("<p>%duracao% \xe0 %custo%</p>\r\n<p>%ver%</p>\n");
    HttpReply reply = get(QStringLiteral("/"));
    // The placeholders are filled in, the byte 0xE0 passes through as ISO-8859-1 and the CR LF
    // between the lines stays. The line break at the very end of the template is dropped.
    EXPECT_EQ(reply.body, QByteArray("<p>01:02:05 \xe0 1 234.50 &#8364;</p>\r\n<p>3.0.0.0</p>"));
    write("<b>%totdownload%</b>\n");
    reply = get(QStringLiteral("/"));
    // This is the month's figure: 1536 bytes stored and 512 from the open connection make 2048.
    EXPECT_EQ(reply.body, QByteArray("<b>2.00 KB</b>"));
    // With the edited file gone, the server must go back to its own page.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(get(QStringLiteral("/")).body.contains("<title>Tarnivelo</title>"));
}

TEST_F(ServerTest, StatusJsonCarriesTheFigures)
{
    const HttpReply reply = get(QStringLiteral("/status.json"));
    ASSERT_EQ(reply.status, 200);
    expectCommonHeaders(reply);
    EXPECT_TRUE(reply.header("Content-Type").startsWith("application/json"));
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(reply.body, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << reply.body.constData();
    EXPECT_EQ(doc[QStringLiteral("version")].toString(), QStringLiteral("3.0.0.0"));
    EXPECT_TRUE(doc[QStringLiteral("connected")].toBool());
    EXPECT_EQ(doc[QStringLiteral("period")].toString(), QStringLiteral("Normal"));
    // Without a holiday the key is still present, with a null value.
    EXPECT_TRUE(doc[QStringLiteral("holiday")].isNull());
    const QJsonObject conn = doc[QStringLiteral("connection")].toObject();
    EXPECT_EQ(conn[QStringLiteral("name")].toString(), QStringLiteral("Ligação Casa"));
    EXPECT_EQ(conn[QStringLiteral("start")].toString(), QStringLiteral("2026-12-15T20:01:02"));
    EXPECT_EQ(conn[QStringLiteral("durationSeconds")].toInteger(), 3725);
    EXPECT_DOUBLE_EQ(conn[QStringLiteral("cost")].toDouble(), 1234.5);
    EXPECT_EQ(conn[QStringLiteral("speed")].toObject()[QStringLiteral("upload")].toInteger(), 1048576);
    EXPECT_EQ(conn[QStringLiteral("counted")].toObject()[QStringLiteral("downint")].toInteger(), 1572864);
    EXPECT_EQ(conn[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(), 2048);
    const QJsonObject month = doc[QStringLiteral("month")].toObject();
    // 100 s stored for the month and 3725 s of the open connection.
    EXPECT_EQ(month[QStringLiteral("durationSeconds")].toInteger(), 3825);
    EXPECT_DOUBLE_EQ(month[QStringLiteral("cost")].toDouble(), 1244.75);
    EXPECT_EQ(month[QStringLiteral("counted")].toObject()[QStringLiteral("download")].toInteger(), 2048);
    // Reset day 1: the month runs from 01-12-2026 to 01-01-2027.
    EXPECT_EQ(month[QStringLiteral("periodStart")].toString(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(month[QStringLiteral("nextReset")].toString(), QStringLiteral("2027-01-01"));
    EXPECT_TRUE(month[QStringLiteral("estimate")].isObject());
    const QJsonObject included = month[QStringLiteral("included")].toObject();
    // QJsonObject lists its keys in sorted order. The sample sets no total amount, so there must
    // be no third key.
    EXPECT_EQ(included.keys(), (QStringList{QStringLiteral("international"), QStringLiteral("national")}));
    const QJsonObject national = included[QStringLiteral("national")].toObject();
    EXPECT_EQ(national[QStringLiteral("bytes")].toInteger(), 2048);
    // Download and upload count together against the included amount: 1024 + 0 of 2048 is 50
    // percent. International traffic stands at 1572864 of 1048576, which is 150, so the percentage
    // is not cut off at 100.
    EXPECT_EQ(national[QStringLiteral("used")].toInteger(), 1024);
    EXPECT_EQ(national[QStringLiteral("percent")].toInteger(), 50);
    EXPECT_EQ(included[QStringLiteral("international")].toObject()[QStringLiteral("percent")].toInteger(), 150);
    // The setting is the text "1200"; the JSON must carry it as a number.
    EXPECT_DOUBLE_EQ(month[QStringLiteral("budget")].toDouble(), 1200.0);
}

TEST_F(ServerTest, MetricsInPrometheusTextFormat)
{
    const HttpReply reply = get(QStringLiteral("/metrics"));
    ASSERT_EQ(reply.status, 200);
    expectCommonHeaders(reply);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    // Each expected line includes its line end, so a value such as 1024 can not match the
    // beginning of a longer number.
    for (const QByteArray& line : {
             QByteArray("# TYPE tarnivelo_month_bytes_total counter\n"),
             QByteArray(
                 "tarnivelo_month_bytes_total{direction=\"download\",class=\"national\",counting=\"counted\"} 1024\n"),
             QByteArray("tarnivelo_month_bytes_total{direction=\"download\",class=\"international\",counting=\"all\"} "
                        "1572864\n"),
             QByteArray("tarnivelo_speed_bytes_per_second{direction=\"upload\"} 1048576\n"),
             QByteArray("tarnivelo_connected 1\n"),
             QByteArray("tarnivelo_connection_duration_seconds 3725\n"),
             QByteArray("tarnivelo_connection_cost_euros 1234.50\n"),
             QByteArray("tarnivelo_month_cost_euros 1244.75\n"),
             QByteArray("# TYPE tarnivelo_included_bytes gauge\n"),
             QByteArray("tarnivelo_included_bytes{class=\"national\"} 2048\n"),
             QByteArray("tarnivelo_included_used_bytes{class=\"international\"} 1572864\n"),
             QByteArray("tarnivelo_budget_euros 1200.00\n"),
         }) {
        EXPECT_TRUE(reply.body.contains(line)) << line.constData();
    }
    const std::optional<ProcessResult> check = promtoolCheck(reply.body);
    // The lines above have been checked by now, so only the judgement of promtool itself is left
    // out on such a system.
    if (!check) {
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed; the format was checked by hand only";
    }
    EXPECT_TRUE(check->finished);
    EXPECT_EQ(check->exitCode, 0) << check->out.constData() << check->err.constData();
}

// Opens a TCP connection to the server that sends the first half of a request and then nothing.
int halfRequest(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        // The caller has to check for this before it uses the descriptor.
        return -1;
    }
    // The text breaks off inside a header name, so the server can neither answer nor refuse it and
    // has to wait for more.
    const char half[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Ag";
    (void)!::write(fd, half, sizeof(half) - 1);
    // The connection stays open and the caller must close it.
    return fd;
}

TEST_F(ServerTest, SlowClientsDoNotStarveANewOne)
{
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = halfRequest(m_port);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    // The request is made while all 200 connections are still open. curl gives up after one second
    // with an exit code other than 0, so a server with every thread held by a slow client fails
    // the test instead of blocking it.
    const HttpReply reply = get(QStringLiteral("/"), {QStringLiteral("--max-time"), QStringLiteral("1")});
    for (const int fd : slow) {
        ::close(fd);
    }
    EXPECT_EQ(reply.curlExit, 0) << "no page within 1 s beside 200 slow clients";
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(reply.elapsedMs, 1000);
}

TEST_F(ServerTest, StartingAgainRestartsAndStoppingClosesTheListener)
{
    const int port = m_port;
    // The server already listens on this very port, so it has to let go of its own listener first,
    // or it would find the port taken by itself.
    ASSERT_EQ(m_server->StartServer(port), net::ListenFailure::None);
    EXPECT_EQ(m_server->port(), port);
    EXPECT_EQ(get(QStringLiteral("/")).status, 200);
    ASSERT_EQ(m_server->StartServer(port), net::ListenFailure::None);
    EXPECT_EQ(get(QStringLiteral("/")).status, 200);
    m_server->StopServer();
    EXPECT_FALSE(m_server->listening());
    const HttpReply refused = curl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // Exit code 7 is curl's "could not connect", which tells a closed port from a server that
    // accepts and then fails.
    EXPECT_EQ(refused.curlExit, 7) << "something still listens";
    const HttpReply refused6 = curl(QStringLiteral("http://[::1]:%1/").arg(port));
    // Any failure will do here, since a system without IPv6 may report another one than a refused
    // connection.
    EXPECT_NE(refused6.curlExit, 0);
    // Destroying a server that has already been stopped must work as well, so it is done inside
    // the test.
    m_server.reset();
}

TEST_F(ServerTest, ListensOnIpv6Too)
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) {
        GTEST_SKIP() << "no IPv6 on this system";
    }
    ::close(probe);
    const HttpReply reply = curl(QStringLiteral("http://[::1]:%1/").arg(m_port));
    // A socket can be created even where no IPv6 address is configured. The test is skipped only
    // if the connection failed and the kernel lists no such addresses; otherwise the failure is
    // the server's.
    if (reply.curlExit == 7 && !QFile::exists(QStringLiteral("/proc/net/if_inet6"))) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    EXPECT_EQ(reply.status, 200);
}

// Qt takes a plain function pointer as message handler, which can not capture anything, so the
// count and the previous handler have to live outside the test.
int g_warnings = 0;
QtMessageHandler g_previous = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only warnings of the server's own category count; every message is still passed on, so the
    // log of the test run stays complete.
    if (QByteArrayView(context.category) == "tarnivelo.http" && type == QtWarningMsg) {
        ++g_warnings;
    }
    g_previous(type, context, message);
}

TEST_F(ServerTest, PortInUseIsReportedOnceAndNothingListens)
{
    // Another program holds a port on every IPv4 address.
    HeldPort other;
    const int busy = other.port();
    // Port 0 would ask the server for any free port and the start would succeed, so the test ends
    // here if no port could be held.
    ASSERT_NE(busy, 0);
    g_warnings = 0;
    g_previous = qInstallMessageHandler(countWarnings);
    const net::ListenFailure first = m_server->StartServer(busy);
    const net::ListenFailure second = m_server->StartServer(busy);
    // The previous handler is put back before anything is checked, so later messages do not reach
    // the counter.
    qInstallMessageHandler(g_previous);
    // Each start says why, for the owner to tell the user every time.
    EXPECT_EQ(first, net::ListenFailure::Busy);
    EXPECT_EQ(second, net::ListenFailure::Busy);
    // The fixture had started a listener on m_port. A failed start must not leave that one
    // running.
    EXPECT_FALSE(m_server->listening());
    // Both starts failed for the same reason, yet the log gets a single line.
    EXPECT_EQ(g_warnings, 1);
    // The last request goes to m_port, the fixture's first port, and not to the one released here.
    other.release();
    // The earlier listener is gone too.
    EXPECT_EQ(get(QStringLiteral("/")).curlExit, 7);
}

} // namespace
} // namespace tarnivelo::nettest

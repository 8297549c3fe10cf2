/*
 * Tests the server at the level of single connections: slow, endless, malformed and pipelined
 * requests, ranges, and methods it refuses. Raw sockets send what curl would not, while curl plays
 * the ordinary visitor. The flood test runs its clients on a thread of their own, so that the main
 * thread stays free for the event loop, whose punctuality is itself under test. Each of the other
 * tests sends its requests from the main thread and checks status, headers, body or time taken.
 */
#include "RawClient.h"
#include "ServerFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarnivelo::nettest {
namespace {

using namespace std::chrono_literals;

// Spins the main thread's event loop for `ms`, so that the server's hand-offs and the test's timers run.
void spin(int ms)
{
    // A nested loop, so timers and queued calls are handled while the caller waits; a plain sleep
    // would hold them up.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Connections from 127.0.0.1 that each send one more byte of a never-ending request head every `interval`, and
// are opened again as soon as the server lets one go: a client trying to hold every request thread.
class HeadFlood {
public:
    HeadFlood(int port, int connections, std::chrono::milliseconds interval)
        : m_port(port), m_interval(interval), m_clients(static_cast<std::size_t>(connections))
    {
        // Started in the body, when the members that run() uses are all initialised.
        m_thread = std::thread([this] { run(); });
    }
    ~HeadFlood()
    {
        // The flag must be set before the join, or the join would wait for ever. Once it returns,
        // nothing else touches the clients and they can be destroyed.
        m_stop = true;
        m_thread.join();
    }
    // The thread holds `this`, so the object must not be copied elsewhere.
    HeadFlood(const HeadFlood&) = delete;
    HeadFlood& operator=(const HeadFlood&) = delete;

    // Counts each opening, replacements included, whether or not the connection came about.
    int opened() const { return m_opened; }

private:
    struct Client {
        std::unique_ptr<RawClient> socket;
        // Bytes sent on the present connection, which is also the position of the next one in the
        // head.
        std::size_t sent = 0;
    };

    void open(Client& client)
    {
        // Assigning the new socket destroys the one it replaces, and the count restarts so that
        // the new connection begins with a proper request line.
        client.socket = std::make_unique<RawClient>(m_port, "127.0.0.1");
        client.sent = 0;
        ++m_opened;
    }

    void run()
    {
        // Ends inside a header's value, so that any number of further letters keeps the head
        // well-formed and unfinished.
        static const QByteArray head("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ");
        for (Client& client : m_clients) {
            open(client);
        }
        while (!m_stop) {
            for (Client& client : m_clients) {
                // A connection the server answered or closed is readable: open another in its place.
                pollfd entry{client.socket->fd(), POLLIN, 0};
                // With a time-out of 0 poll returns at once, so one quiet connection doesn't delay
                // the others.
                if (!client.socket->connected() || ::poll(&entry, 1, 0) != 0) {
                    open(client);
                }
                // Past the end of the fixed text the padding goes on without end.
                const char byte = client.sent < std::size_t(head.size()) ? head[qsizetype(client.sent)] : 'a';
                client.socket->send(QByteArray(1, byte));
                ++client.sent;
            }
            const auto next = std::chrono::steady_clock::now() + m_interval;
            // The pause is cut into 5 ms naps, so that the destructor needn't wait out an interval
            // of up to 2 s.
            while (!m_stop && std::chrono::steady_clock::now() < next) {
                std::this_thread::sleep_for(5ms);
            }
        }
    }

    const int m_port;
    const std::chrono::milliseconds m_interval;
    std::vector<Client> m_clients;
    // Written by the thread that destroys the flood and read by the flood's own, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

class ConnectionTest : public ServerTest {
protected:
    static void SetUpTestSuite()
    {
        // Each flood connection is two descriptors in this one process: the client's and the server's.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // A process may raise its soft limit up to the hard one without privileges. The largest
        // flood, 600 connections, takes 1200 descriptors, more than the common soft limit of 1024.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
};

TEST_F(ConnectionTest, TricklingHeadsFromOneAddressLeaveOthersServed)
{
    struct Row {
        int connections;
        std::chrono::milliseconds interval;
    };
    // The rows trade number against pace: from 600 connections with 300 bytes a second between
    // them, through 48 with 480, down to 20 with 20.
    for (const Row row : {Row{600, 2000ms}, Row{200, 500ms}, Row{48, 100ms}, Row{20, 1000ms}}) {
        SCOPED_TRACE(std::to_string(row.connections) + " connections, a byte every " +
                     std::to_string(row.interval.count()) + " ms");
        // The main thread's own timer, as the monitor's tick: it must keep firing each second through the flood.
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> ticks;
        QTimer tick;
        // Qt's default coarse timer may be off by 5 %, which would blur the gaps measured below.
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
        tick.start(1000);

        HttpReply reply;
        {
            // The flood lives only in this block; its end stops the thread before the results are
            // checked.
            HeadFlood flood(m_port, row.connections, row.interval);
            // Gives the flood time to take hold before the page is asked for.
            spin(2500);
            // Another machine's browser: a second source address on loopback.
            reply = get(QStringLiteral("/"), {QStringLiteral("--interface"), QStringLiteral("127.0.0.2"),
                                              QStringLiteral("--max-time"), QStringLiteral("5")});
            // Fills up to 4 s from the start of the clock: after a page that came at 2600 ms it
            // waits 1400 more, and after a late one not at all. Three ticks at least must fall in
            // that time.
            spin(std::max<int>(0, 4000 - int(clock.elapsed())));
            EXPECT_GT(flood.opened(), 0);
        }
        tick.stop();

        EXPECT_EQ(reply.curlExit, 0);
        EXPECT_EQ(reply.status, 200);
        EXPECT_LT(reply.elapsedMs, 1000) << "the page took " << reply.elapsedMs << " ms beside the flood";
        ASSERT_GE(ticks.size(), 3U);
        qint64 previous = 0;
        for (const qint64 at : ticks) {
            // Allows 300 ms over the timer's second. The first gap is measured from the clock's
            // start, so a late first tick counts too.
            EXPECT_LT(at - previous, 1300) << "the main thread's timer fired late at " << at << " ms";
            previous = at;
        }
    }
}

TEST_F(ConnectionTest, HeadThatNeverEndsIsCutAtItsDeadline)
{
    RawClient client(m_port);
    ASSERT_TRUE(client.connected());
    QElapsedTimer clock;
    clock.start();
    // A byte every 200 ms: never long enough between reads for a read time-out, but never a whole head either.
    const QByteArray head("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    bool cut = false;
    for (qsizetype i = 0; i < head.size() && !cut; ++i) {
        cut = !client.send(head.mid(i, 1));
        pollfd entry{client.fd(), POLLIN, 0};
        // The poll is both the 200 ms pause between bytes and the look-out for an answer, so the
        // loop ends as soon as the server replies or hangs up.
        cut = cut || ::poll(&entry, 1, 200) > 0;
    }
    const QByteArray answer = client.receiveAll(3000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408 ")) << answer.left(40).constData();
    const qint64 deadlineMs = net::thttpsrv::kHeadSeconds * 1000;
    // The clock starts only after the connection is made, when the server's own may already be
    // running, so the cut may seem slightly early.
    EXPECT_GE(clock.elapsed(), deadlineMs - 200);
    EXPECT_LT(clock.elapsed(), deadlineMs + 1500);
}

TEST_F(ConnectionTest, MalformedHeadsAreAnsweredAtOnce)
{
    struct Case {
        const char* what;
        QByteArray head;
        int status;
    };
    // Several heads have no end: a bare word, a request line of over 9000 bytes, and 90 header
    // lines of 213 bytes each, 19,170 in all. The server must refuse them on what it has, without
    // waiting for the blank line.
    const std::vector<Case> cases{
        {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"unknown method, line not ended", "FROBNICATE", 501},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", 501},
        {"bare LF lines", "GET / HTTP/1.1\nHost: x\n\n", 400},
        {"bare LF after the request line", "GET / HTTP/1.1\r\nHost: x\n\n", 400},
        {"HTTP/0.9", "GET /\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"request line too long", "GET /" + QByteArray(9000, 'a'), 414},
        {"head too large",
         "GET / HTTP/1.1\r\n" + QByteArray("X-Padding: ").append(QByteArray(200, 'b')).append("\r\n").repeated(90),
         431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(m_port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(c.head));
        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        const QByteArray answer = client.receiveAll(1500, &closed);
        // Reading may go on for 1500 ms, longer than this limit, so a server that answers only
        // when it gives up waiting is told from one that answers at once.
        EXPECT_LT(clock.elapsed(), 1000) << "answered only after a time-out";
        EXPECT_TRUE(answer.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(c.status) + " ")))
            << answer.left(60).constData();
        EXPECT_TRUE(answer.contains("\r\nServer: Tarnivelo/")) << answer.constData();
        EXPECT_TRUE(answer.contains("\r\nX-tickcount: ")) << answer.constData();
        EXPECT_TRUE(closed) << "the connection stays open after a refused head";
    }
}

// The responses in `bytes`, each its status and body, read by their Content-Length.
std::vector<std::pair<int, QByteArray>> splitResponses(QByteArray bytes)
{
    std::vector<std::pair<int, QByteArray>> responses;
    for (;;) {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        // An unfinished head at the end is dropped; a body cut short is kept as far as it goes,
        // which the comparison with the whole page then shows.
        if (end < 0) {
            return responses;
        }
        const QByteArray head = bytes.left(end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            // Header names may come in any case. The name with its colon is 15 characters, and
            // trimming takes off the carriage return that splitting at line feeds leaves.
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        responses.emplace_back(head.split(' ').value(1).toInt(), bytes.mid(end + 4, length));
        bytes = bytes.mid(end + 4 + length);
    }
}

TEST_F(ConnectionTest, PipelinedRequestsAreEachAnsweredInOrder)
{
    // Fetched one at a time beforehand, as the measure for the pipelined answers.
    const QByteArray page = get(QStringLiteral("/")).body;
    const QByteArray metrics = get(QStringLiteral("/metrics")).body;
    ASSERT_FALSE(page.isEmpty());
    RawClient client(m_port);
    ASSERT_TRUE(client.connected());
    // One packet, three requests; the last asks the connection to close so the test sees the end.
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /nada HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    QByteArray all;
    bool closed = false;
    QElapsedTimer clock;
    clock.start();
    while (!closed && clock.elapsed() < 5000) {
        // Short reads alternate with the event loop, so that hand-offs to the main thread are
        // served while this same thread waits for the answers.
        all += client.receiveAll(100, &closed);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(closed);
    const auto responses = splitResponses(all);
    ASSERT_EQ(responses.size(), 3U) << all.constData();
    EXPECT_EQ(responses[0].first, 200);
    EXPECT_EQ(responses[0].second, page);
    // The unknown path in the middle must not end the connection, or the third request would go
    // unanswered.
    EXPECT_EQ(responses[1].first, 404);
    EXPECT_EQ(responses[2].first, 200);
    EXPECT_EQ(responses[2].second, metrics);
}

TEST_F(ConnectionTest, RangeIsIgnoredAndTheWholeDocumentSent)
{
    for (const char* path : {"/", "/download.png", "/status.json"}) {
        const HttpReply whole = get(QString::fromLatin1(path));
        ASSERT_EQ(whole.status, 200);
        // A plain range, a suffix, one far into or past the document, a malformed one and an
        // unknown unit: each must give 200 with the whole body, not 206 or 416.
        for (const char* range : {"bytes=0-9", "bytes=-5", "bytes=100000-", "bytes=abc", "lines=1-2"}) {
            SCOPED_TRACE(std::string(path) + " " + range);
            const HttpReply reply = get(QString::fromLatin1(path),
                                        {QStringLiteral("-H"), QStringLiteral("Range: ") + QLatin1String(range)});
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, whole.body);
            EXPECT_FALSE(reply.hasHeader("Content-Range"));
        }
    }
}

TEST_F(ConnectionTest, OnlyGetHeadAndPostReachThePages)
{
    struct Case {
        const char* method;
        QStringList extra;
    };
    const std::vector<Case> cases{
        {"PUT", {QStringLiteral("--data"), QStringLiteral("a=1")}},   {"DELETE", {}},  {"OPTIONS", {}}, {"TRACE", {}},
        {"PATCH", {QStringLiteral("--data"), QStringLiteral("a=1")}}, {"CONNECT", {}},
    };
    for (const bool withPassword : {false, true}) {
        m_server->setPassword(withPassword ? QStringLiteral("segredo") : QString());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + (withPassword ? " with a password set" : ""));
            for (const bool credentials : {false, true}) {
                // curl's -X changes only the method's word, so even CONNECT goes out as an
                // ordinary request for the page.
                QStringList arguments{QStringLiteral("-X"), QString::fromLatin1(c.method)};
                arguments << c.extra;
                if (credentials) {
                    arguments << QStringLiteral("-u") << QStringLiteral("x:segredo");
                }
                const HttpReply reply = get(QStringLiteral("/"), arguments);
                // The password comes before the method: without credentials the answer is 401, and
                // only a caller who gave them learns which methods are allowed.
                if (withPassword && !credentials) {
                    EXPECT_EQ(reply.status, 401);
                    continue;
                }
                EXPECT_EQ(reply.status, 405);
                // HTTP requires a 405 to name the allowed methods.
                EXPECT_EQ(reply.header("Allow"), QByteArray("GET, HEAD, POST"));
                EXPECT_FALSE(reply.body.contains("Tarnivelo</title>"));
                EXPECT_TRUE(reply.hasHeader("X-tickcount"));
            }
        }
    }
}

} // namespace
} // namespace tarnivelo::nettest

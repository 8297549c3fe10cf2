/*
 * Checks the building blocks of the HTTP server one at a time, without starting a server: page
 * encoding, Basic credentials, delays after failed logins, the task queue, the inspection of
 * request heads and the cap on connections that still owe one. The plain functions are run over
 * tables of input and expected output. LoginThrottle is handed its time points, so its test never
 * sleeps, while ElasticTaskQueue and PendingHeads are tested with real threads and real sockets.
 */
#include "net/BasicAuth.h"
#include "net/ElasticTaskQueue.h"
#include "net/LoginThrottle.h"
#include "net/PageEncoding.h"
#include "net/PendingHeads.h"
#include "net/RequestHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::net {
namespace {

TEST(PageEncoding, Latin1WithCharacterReferences)
{
    struct Case {
        QString page;
        QByteArray bytes;
    };
    // Characters up to U+00FF keep their single byte, except U+0080 to U+009F, which become
    // decimal references like everything above Latin-1: € is U+20AC, so &#8364;. A surrogate pair
    // gives one reference for the whole character (0x1F600 is 128512), and a lone surrogate gives
    // U+FFFD, 65533.
    const Case cases[] = {
        {QStringLiteral("<td>1.00 KB</td>"), QByteArray("<td>1.00 KB</td>")},
        {QStringLiteral("Ligação à rede"), QByteArray("Liga\xe7\xe3o \xe0 rede")},
        {QStringLiteral("0.00 €"), QByteArray("0.00 &#8364;")},
        {QString(QChar(0x0080)) + QChar(0x009F), QByteArray("&#128;&#159;")},
        {QString::fromUcs4(U"\U0001F600"), QByteArray("&#128512;")},
        {QString(QChar(0xD800)), QByteArray("&#65533;")},
        {QStringLiteral("\r\n\t"), QByteArray("\r\n\t")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeLatin1Page(c.page), c.bytes) << c.page.toStdString();
    }
}

TEST(BasicAuth, PasswordOfTheHeader)
{
    struct Case {
        const char* header;
        std::optional<QByteArray> password;
    };
    // The scheme is matched in any case and spaces around the credentials are skipped. The decoded
    // text is split at its first colon, so ":seg:redo" yields "seg:redo". An empty password is a
    // result of its own and must stay distinct from nullopt, which means there were no usable
    // credentials.
    const Case cases[] = {
        {"Basic dXNlcjpzZWdyZWRv", QByteArray("segredo")}, // user:segredo
        {"basic   dXNlcjpzZWdyZWRv  ", QByteArray("segredo")},
        {"Basic OnNlZzpyZWRv", QByteArray("seg:redo")}, // :seg:redo
        {"Basic dXNlcjo=", QByteArray("")},             // user:
        {"Basic dXNlcg==", std::nullopt},               // no colon
        {"Basic !!!", std::nullopt},
        {"Bearer dXNlcjpzZWdyZWRv", std::nullopt},
        {"Basicdxnlcjpzzwdyzwrv", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BasicPassword(c.header), c.password) << c.header;
    }
}

TEST(BasicAuth, ExactCaseSensitiveComparison)
{
    EXPECT_TRUE(PasswordMatches("segredo", QStringLiteral("segredo")));
    EXPECT_FALSE(PasswordMatches("Segredo", QStringLiteral("segredo")));
    EXPECT_FALSE(PasswordMatches("segredo ", QStringLiteral("segredo")));
    EXPECT_FALSE(PasswordMatches("", QStringLiteral("segredo")));
    // The client may send the password in UTF-8 (70 c3 a3 6f) or in Latin-1 (70 e3 6f); both must
    // match the same stored text, while a plain "a" in place of "ã" must not.
    EXPECT_TRUE(PasswordMatches(QStringLiteral("pão").toUtf8(), QStringLiteral("pão")));
    EXPECT_TRUE(PasswordMatches(QStringLiteral("pão").toLatin1(), QStringLiteral("pão")));
    EXPECT_FALSE(PasswordMatches(QStringLiteral("pao").toUtf8(), QStringLiteral("pão")));
}

TEST(LoginThrottle, DelaysGrowAndChecksQueueUp)
{
    using namespace std::chrono_literals;
    LoginThrottle throttle;
    // Every time point below is an offset from this fixed one, so the results do not depend on the
    // real clock.
    const auto t0 = LoginThrottle::Clock::time_point{} + 1h;
    const std::string a = "192.0.2.7";
    EXPECT_EQ(throttle.admit(a, t0), 0ms);
    throttle.failed(a, t0);
    // The next check waits 100 ms; one more at the same moment queues behind it.
    EXPECT_EQ(throttle.admit(a, t0), 100ms);
    // The check admitted just before holds the slot at t0 + 100 ms, so this one gets the slot 100
    // ms after that.
    EXPECT_EQ(throttle.admit(a, t0), 200ms);
    // These two bring the address to three failures, counted at the moment the second queued check
    // came due.
    throttle.failed(a, t0 + 200ms);
    throttle.failed(a, t0 + 200ms);
    // The delay starts at 100 ms and has doubled twice by the third failure, giving 400 ms; by the
    // twentieth it stands at the 2 s ceiling.
    EXPECT_EQ(LoginThrottle::delayAfter(3), 400ms);
    EXPECT_EQ(LoginThrottle::delayAfter(20), 2s);
    // Another address is not held up.
    EXPECT_EQ(throttle.admit("192.0.2.8", t0), 0ms);
    // Many waiting checks from one address: beyond the longest queue they are refused unchecked.
    bool refused = false;
    // Each admitted check lengthens the queue, so an empty result must turn up within 20 tries;
    // the loop ends at the first one.
    for (int i = 0; i < 20 && !refused; ++i) {
        refused = !throttle.admit(a, t0 + 200ms).has_value();
    }
    EXPECT_TRUE(refused);
    // A success clears the address; so does a long quiet time.
    throttle.succeeded(a);
    EXPECT_EQ(throttle.admit(a, t0 + 1s), 0ms);
    throttle.failed(a, t0);
    EXPECT_EQ(throttle.admit(a, t0 + 16min), 0ms);
}

TEST(ElasticTaskQueue, GrowsWhileEveryThreadIsBusyAndRunsEverything)
{
    // The floor is two threads. The short 50 ms idle time lets the surplus threads go within the
    // wait further down.
    ElasticTaskQueue queue(2, 64, std::chrono::milliseconds(50));
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 40; ++i) {
        queue.enqueue([&] {
            ++started;
            // Each task counts itself as started and then blocks until release is set, so no
            // thread can take a second task and started reaches 40 only with forty threads at
            // once.
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return release; });
            ++done;
        });
    }
    // All forty run at once although the floor is two.
    for (int i = 0; i < 500 && started < 40; ++i) {
        // Polls for at most 500 × 5 ms, about 2.5 s, so a queue that does not grow fails the check
        // below instead of hanging here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(started.load(), 40);
    {
        // The flag is set under the mutex the tasks wait with; otherwise a task could test it,
        // miss the notification and sleep on.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    for (int i = 0; i < 500 && queue.threadCount() > 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(queue.threadCount(), 2U) << "idle threads beyond the floor go";
    // The tasks refer to locals declared after the queue, which are destroyed before it, so the
    // queue is shut down while they still exist.
    queue.shutdown();
}

TEST(RequestHead, VerdictAsTheBytesArrive)
{
    using Kind = HeadVerdict::Kind;
    struct Case {
        std::string bytes;
        Kind kind;
        // Holds the expected head length for Complete and the HTTP status for Refused; it is not
        // looked at for Incomplete.
        int statusOrLength;
    };
    // With it the request line is exactly as long as allowed.
    const std::string line(kMostRequestLineBytes - 14, 'a');
    // A length covers the head with its blank line and nothing behind it: 16 + 9 + 2 = 27 for the
    // Host case, and 43 for the POST without its "abc". The 14 taken off above are "GET /" (5) and
    // " HTTP/1.1" (9); the four line-end bytes make the 18 added to line.size(). "GE" can still
    // become a method and waits for more, whereas "BREW" can not and is refused at once.
    const Case cases[] = {
        {"", Kind::Incomplete, 0},
        {"GE", Kind::Incomplete, 0},
        {"OPTIONS", Kind::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n", Kind::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", Kind::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Complete, 27},
        {"GET / HTTP/1.0\r\n\r\nGET /x HTTP/1.1\r\n", Kind::Complete, 18},
        {"POST /a?b=c HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", Kind::Complete, 43},
        {"CONNECT / HTTP/1.1\r\n\r\n", Kind::Complete, 22},
        {"GET /" + line + " HTTP/1.1\r\n\r\n", Kind::Complete, int(line.size()) + 18},
        // Methods are case-sensitive tokens: the server knows these nine.
        {"BREW", Kind::Refused, 501},
        {"get / HTTP/1.1\r\n\r\n", Kind::Refused, 501},
        {"GETS / HTTP/1.1\r\n\r\n", Kind::Refused, 501},
        {"OPTIONSX", Kind::Refused, 501},
        {" GET / HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"\r\nGET / HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"GET / HTTP/1.1\n", Kind::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\n", Kind::Refused, 400},
        {"GET /\r\n", Kind::Refused, 400},
        {"GET  / HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"GET / HTTP/1.1 x\r\n\r\n", Kind::Refused, 400},
        {"GET / HTTP/2\r\n\r\n", Kind::Refused, 505},
        {"GET / http/1.1\r\n\r\n", Kind::Refused, 400},
        {"GET /" + std::string(kMostRequestLineBytes, 'a'), Kind::Refused, 414},
        {"GET /" + line + "aaaaaaaaaaaaaaaaaaa HTTP/1.1\r\n", Kind::Refused, 414},
        {"GET / HTTP/1.1\r\n" + std::string(kMostHeadBytes, 'a'), Kind::Refused, 431},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMostHeadBytes, 'a') + "\r\n\r\n", Kind::Refused, 431},
    };
    for (const Case& c : cases) {
        const HeadVerdict verdict = InspectRequestHead(c.bytes);
        // Some inputs exceed the size limits on purpose, so the trace shows just their first 60
        // characters.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::Complete) {
            EXPECT_EQ(verdict.length, std::size_t(c.statusOrLength));
        } else if (c.kind == Kind::Refused) {
            EXPECT_EQ(verdict.status, c.statusOrLength);
        }
    }
}

TEST(RequestHead, RangeLinesAreDropped)
{
    struct Case {
        std::string head;
        std::string kept;
    };
    // A line goes only when its whole field name is Range, in any letter case and however often it
    // occurs. Names that merely contain the word, and a request target that looks like the header,
    // stay as they are.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"GET / HTTP/1.1\r\nRange: bytes=0-9\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"GET / HTTP/1.1\r\nHost: x\r\nrAnGe:bytes=1-\r\nRange: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"GET /Range: HTTP/1.1\r\nX-Range: 1\r\nRanges: 2\r\nIf-Range: 3\r\n\r\n",
         "GET /Range: HTTP/1.1\r\nX-Range: 1\r\nRanges: 2\r\nIf-Range: 3\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutRangeHeader(c.head), c.kept) << c.head;
    }
}

TEST(PendingHeads, OldestOfAnAddressGivesWayPastTheCap)
{
    // Connected socket pairs stand for client connections: a shut reading side reads as end of stream.
    auto pair = [] {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        return std::make_pair(fds[0], fds[1]);
    };
    auto readShut = [](int fd) {
        char byte = 0;
        // An open socket with nothing to read returns -1 under MSG_DONTWAIT; 0 comes only at end
        // of stream, so the two states can be told apart without blocking.
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    PendingHeads heads(2);
    const auto a1 = pair();
    const auto a2 = pair();
    const auto a3 = pair();
    const auto b1 = pair();
    heads.enter("192.0.2.1", a1.first);
    heads.enter("192.0.2.1", a2.first);
    heads.enter("192.0.2.9", b1.first);
    EXPECT_EQ(heads.waiting("192.0.2.1"), 2U);
    EXPECT_FALSE(readShut(a1.first));
    // The third connection passes the cap of two, so a1 is shut to make room and the count stays
    // at two.
    heads.enter("192.0.2.1", a3.first);
    EXPECT_EQ(heads.waiting("192.0.2.1"), 2U);
    EXPECT_TRUE(readShut(a1.first)) << "the oldest waiting connection of the address is let go";
    EXPECT_FALSE(readShut(a2.first));
    EXPECT_FALSE(readShut(b1.first)) << "another address is untouched";
    // One that has its whole head no longer counts, and is never shut later.
    heads.leave("192.0.2.1", a2.first);
    // With a2 gone only a3 waits, so a1's descriptor fills the free place and nothing has to be
    // shut.
    heads.enter("192.0.2.1", a1.first);
    EXPECT_FALSE(readShut(a2.first));
    EXPECT_EQ(heads.waiting("192.0.2.1"), 2U);
    heads.leave("192.0.2.1", a3.first);
    heads.leave("192.0.2.1", a1.first);
    heads.leave("192.0.2.9", b1.first);
    EXPECT_EQ(heads.waiting("192.0.2.1"), 0U);
    // Shutting a socket does not close its descriptor, so the test closes both ends itself, after
    // every entry has left.
    for (const auto& [x, y] : {a1, a2, a3, b1}) {
        ::close(x);
        ::close(y);
    }
}

} // namespace
} // namespace tarnivelo::net

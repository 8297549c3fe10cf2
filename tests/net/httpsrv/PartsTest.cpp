#include "net/BasicAuth.h"
#include "net/ElasticTaskQueue.h"
#include "net/LoginThrottle.h"
#include "net/PageEncoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarnivelo::net {
namespace {

TEST(PageEncoding, Latin1WithCharacterReferences)
{
    struct Case {
        QString page;
        QByteArray bytes;
    };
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
    EXPECT_TRUE(PasswordMatches(QStringLiteral("pão").toUtf8(), QStringLiteral("pão")));
    EXPECT_TRUE(PasswordMatches(QStringLiteral("pão").toLatin1(), QStringLiteral("pão")));
    EXPECT_FALSE(PasswordMatches(QStringLiteral("pao").toUtf8(), QStringLiteral("pão")));
}

TEST(LoginThrottle, DelaysGrowAndChecksQueueUp)
{
    using namespace std::chrono_literals;
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 1h;
    const std::string a = "192.0.2.7";
    EXPECT_EQ(throttle.admit(a, t0), 0ms);
    throttle.failed(a, t0);
    // The next check waits 100 ms; one more at the same moment queues behind it.
    EXPECT_EQ(throttle.admit(a, t0), 100ms);
    EXPECT_EQ(throttle.admit(a, t0), 200ms);
    throttle.failed(a, t0 + 200ms);
    throttle.failed(a, t0 + 200ms);
    EXPECT_EQ(LoginThrottle::delayAfter(3), 400ms);
    EXPECT_EQ(LoginThrottle::delayAfter(20), 2s);
    // Another address is not held up.
    EXPECT_EQ(throttle.admit("192.0.2.8", t0), 0ms);
    // Many waiting checks from one address: beyond the longest queue they are refused unchecked.
    bool refused = false;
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
    ElasticTaskQueue queue(2, 64, std::chrono::milliseconds(50));
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 40; ++i) {
        queue.enqueue([&] {
            ++started;
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return release; });
            ++done;
        });
    }
    // All forty run at once although the floor is two.
    for (int i = 0; i < 500 && started < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(started.load(), 40);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    for (int i = 0; i < 500 && queue.threadCount() > 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(queue.threadCount(), 2U) << "idle threads beyond the floor go";
    queue.shutdown();
}

} // namespace
} // namespace tarnivelo::net

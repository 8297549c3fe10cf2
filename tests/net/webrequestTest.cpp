#include "net/WebRequest.h"
#include "net/LoopbackHttp.h" // IWYU pragma: keep

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace tarnivelo;
using nettest::answer;
using nettest::LoopbackHttp;

namespace {

class WebRequestTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_release = true;
        m_http.stop();
    }
    LoopbackHttp m_http;
    std::atomic<bool> m_release{false};
};

TEST_F(WebRequestTest, GetReturnsTheBodyAndSendsTheProgramsAgent)
{
    m_http.server().Get("/ip", [](const httplib::Request&, httplib::Response& res) { answer(res, "198.51.100.4\n"); });
    m_http.start();
    const net::WebResult r = net::HttpGet(m_http.url(QStringLiteral("/ip")));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("198.51.100.4\n"));
    ASSERT_EQ(m_http.requestCount(), 1u);
    EXPECT_EQ(m_http.requests()[0].userAgent, "Mozilla/3.0 (compatible; Tarnivelo)");
    EXPECT_TRUE(m_http.requests()[0].authorization.empty());
}

TEST_F(WebRequestTest, RedirectsAreFollowedWithoutCookiesUpToTen)
{
    // /r/N redirects to /r/N-1; /r/0 answers. A cookie set on the way must not come back.
    m_http.server().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0) {
            answer(res, "end");
            return;
        }
        res.set_header("Set-Cookie", "session=1; Path=/");
        res.set_redirect("/r/" + std::to_string(n - 1));
    });
    m_http.start();

    const net::WebResult ten = net::HttpGet(m_http.url(QStringLiteral("/r/10")));
    EXPECT_TRUE(ten.ok) << ten.error.toStdString();
    EXPECT_EQ(ten.body, QByteArray("end"));
    const auto seen = m_http.requests();
    ASSERT_EQ(seen.size(), 11u);
    for (const auto& request : seen) {
        EXPECT_TRUE(request.cookie.empty()) << request.target;
    }

    const net::WebResult eleven = net::HttpGet(m_http.url(QStringLiteral("/r/11")));
    EXPECT_FALSE(eleven.ok);
}

TEST_F(WebRequestTest, StatusOtherThanSuccessIsAFailure)
{
    m_http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { answer(res, "no", 404); });
    m_http.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) { answer(res, "oops", 500); });
    m_http.start();
    for (const auto& [path, status] : {std::pair{"/missing", 404}, std::pair{"/broken", 500}}) {
        const net::WebResult r = net::HttpGet(m_http.url(QString::fromLatin1(path)));
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.status, status) << path;
        EXPECT_FALSE(r.error.isEmpty()) << path;
    }
}

TEST_F(WebRequestTest, BasicAuthenticationGoesWithTheFirstRequest)
{
    m_http.server().Get("/nic", [](const httplib::Request& req, httplib::Response& res) {
        // No challenge first: a server that never asks still gets the credentials.
        answer(res, req.has_header("Authorization") ? "good" : "badauth");
    });
    m_http.start();
    net::WebRequestOptions options;
    options.basicAuth = true;
    options.user = QStringLiteral("Aladdin");
    options.password = QStringLiteral("open sesame");
    const net::WebResult r = net::HttpGet(m_http.url(QStringLiteral("/nic")), options);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, QByteArray("good"));
    ASSERT_EQ(m_http.requestCount(), 1u);
    // RFC 7617's own example.
    EXPECT_EQ(m_http.requests()[0].authorization, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST_F(WebRequestTest, FormPostIsUrlEncoded)
{
    m_http.server().Post("/update", [](const httplib::Request&, httplib::Response& res) { answer(res, "ok"); });
    m_http.start();
    const net::FormFields fields{{QStringLiteral("user"), QStringLiteral("ana")},
                                 {QStringLiteral("pass"), QStringLiteral("a&b=c #+é")},
                                 {QStringLiteral("host"), QStringLiteral("casa.example.org")}};
    const net::WebResult r = net::HttpPostForm(m_http.url(QStringLiteral("/update")), fields);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, QByteArray("ok"));
    ASSERT_EQ(m_http.requestCount(), 1u);
    const auto seen = m_http.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body, "user=ana&pass=a%26b%3Dc%20%23%2B%C3%A9&host=casa.example.org");
}

TEST_F(WebRequestTest, AStalledAnswerTimesOut)
{
    m_http.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 100 && !m_release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        answer(res, "late");
    });
    m_http.start();
    net::WebRequestOptions options;
    options.readTimeoutMs = 1000;
    QElapsedTimer timer;
    timer.start();
    const net::WebResult r = net::HttpGet(m_http.url(QStringLiteral("/slow")), options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(timer.elapsed(), 4500);
}

TEST_F(WebRequestTest, ProgressReportsTheSizeAndCanBreakTheTransferOff)
{
    const std::string big(4 * 1024 * 1024, 'x');
    m_http.server().Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    m_http.start();

    qint64 lastTotal = 0;
    qint64 lastReceived = 0;
    net::WebRequestOptions whole;
    whole.progress = [&](qint64 received, qint64 total) {
        lastTotal = total;
        lastReceived = received;
        return true;
    };
    const net::WebResult full = net::HttpGet(m_http.url(QStringLiteral("/big")), whole);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.body.size(), qsizetype(big.size()));
    EXPECT_EQ(lastTotal, qint64(big.size()));
    EXPECT_EQ(lastReceived, qint64(big.size()));

    net::WebRequestOptions cut;
    cut.progress = [](qint64 received, qint64) { return received == 0; };
    const net::WebResult broken = net::HttpGet(m_http.url(QStringLiteral("/big")), cut);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.cancelled);
    EXPECT_LT(broken.body.size(), qsizetype(big.size()));
}

TEST_F(WebRequestTest, BodyBoundRefusesLongerBodiesAndASinkTakesThePieces)
{
    constexpr qint64 kBound = 256 * 1024;
    std::atomic<size_t> sent{0};
    m_http.server().Get(R"(/gen/(\d+)/(announced|chunked))", [&sent](const httplib::Request& req,
                                                                     httplib::Response& res) {
        nettest::answerGenerated(res, "head;", std::stoul(req.matches[1]), req.matches[2] == "announced", 'x', &sent);
    });
    m_http.start();
    struct Case {
        const char* what;
        qint64 size;
        bool announced;
        bool kept; // the whole body comes through
    };
    const Case cases[] = {
        {"announced, at the bound", kBound, true, true},         {"chunked, at the bound", kBound, false, true},
        {"announced, a byte over", kBound + 1, true, false},     {"chunked, a byte over", kBound + 1, false, false},
        {"announced, a gigabyte", qint64(1) << 30, true, false}, {"chunked, a gigabyte", qint64(1) << 30, false, false},
    };
    for (const Case& c : cases) {
        for (const bool toSink : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (toSink ? ", to a sink" : ", in memory"));
            sent = 0;
            QByteArray sunk;
            net::WebRequestOptions options;
            options.maxBodyBytes = kBound;
            if (toSink) {
                options.sink = [&sunk](const char* data, qint64 size) {
                    sunk.append(data, static_cast<qsizetype>(size));
                    return true;
                };
            }
            const QString url = m_http.url(
                QStringLiteral("/gen/%1/%2").arg(c.size).arg(QLatin1String(c.announced ? "announced" : "chunked")));
            const net::WebResult r = net::HttpGet(url, options);
            const QByteArray& body = toSink ? sunk : r.body;
            EXPECT_EQ(r.ok, c.kept) << r.error.toStdString();
            EXPECT_EQ(r.tooLarge, !c.kept);
            EXPECT_FALSE(r.cancelled);
            if (toSink) {
                EXPECT_TRUE(r.body.isEmpty()) << "the sink took the body";
            }
            if (c.kept) {
                EXPECT_EQ(body, QByteArray("head;") + QByteArray(kBound - 5, 'x'));
            } else {
                EXPECT_LE(body.size(), kBound);
                // Far less than a gigabyte left the server: the client stopped reading at the bound.
                EXPECT_LT(sent.load(), size_t(64) << 20);
            }
            if (!c.kept && c.announced) {
                EXPECT_TRUE(body.isEmpty()) << "refused on its Content-Length, before any of the body";
            }
        }
    }

    // A sink that cannot keep a piece fails the request there.
    net::WebRequestOptions failing;
    int pieces = 0;
    failing.sink = [&pieces](const char*, qint64) { return ++pieces < 2; };
    const net::WebResult r = net::HttpGet(m_http.url(QStringLiteral("/gen/4194304/announced")), failing);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.tooLarge);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(pieces, 2);
}

TEST_F(WebRequestTest, NobodyListeningIsAFailure)
{
    m_http.start();
    const QString url = m_http.url();
    m_http.stop();
    const net::WebResult r = net::HttpGet(url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(PercentEncode, EncodesAllButTheUnreservedCharacters)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("abcXYZ019-._~"), "abcXYZ019-._~"},
        {QStringLiteral("a b"), "a%20b"},
        {QStringLiteral("p&x=1#+?/%"), "p%26x%3D1%23%2B%3F%2F%25"},
        {QStringLiteral("ção"), "%C3%A7%C3%A3o"},
        {QString(), ""},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(net::PercentEncode(text), encoded) << text.toStdString();
    }
}

} // namespace

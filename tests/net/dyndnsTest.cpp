/*
 * Checks dynamic DNS updates from the service description to the result signal. The first tests
 * need no network: they build requests from service() descriptions, judge answer texts, and parse
 * service files, both the shipped one and one in a data folder. DynDnsUpdateTest then writes a
 * dyndns.ini that points at a loopback server, runs updates through NetResults, and compares what
 * the server recorded and which signals came. Server handlers and test code share the answer to
 * give, under a mutex.
 */
#include "net/DynDns.h"
#include "net/LoopbackHttp.h"
#include "net/NetResults.h"
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace tarnivelo;
using nettest::answer;
using nettest::LoopbackHttp;
using namespace std::chrono_literals;

namespace {

// A description with a fixed URL. An empty variable name means that the service does not take that
// value as a parameter. successmsg stays unset, since building a request does not need it.
net::DnsService service(const char* method, const char* uservar, const char* passvar, const char* hostvar,
                        bool auth = false, bool usehostinauth = false)
{
    net::DnsService s;
    s.url = QStringLiteral("http://dns.example/nic/update");
    s.method = QString::fromLatin1(method);
    s.uservar = QString::fromLatin1(uservar);
    s.passvar = QString::fromLatin1(passvar);
    s.hostvar = QString::fromLatin1(hostvar);
    s.auth = auth;
    s.usehostinauth = usehostinauth;
    return s;
}

// Pins the exact URL, since services may be particular about it. The password holds characters
// with a meaning of their own in a query, so each must be percent-encoded: & as %26, = as %3D,
// space as %20, # as %23 and + as %2B.
TEST(DynDnsRequest, QueryFormAndAuthentication)
{
    const QString user = QStringLiteral("ana");
    const QString host = QStringLiteral("casa.example.org");
    const QString pass = QStringLiteral("se&cr=et #+");
    struct Case {
        const char* what;
        net::DnsService service;
        net::DnsRequest::Kind kind;
        const char* url;
        bool basicAuth;
        QString authUser;
    };
    // Parameters come in the order user, password, host, with & only between those present, and a
    // GET keeps its ? even with none. The method is compared without regard to letter case, and
    // anything but get or post gives None. With usehostinauth the host takes the user's place in
    // Basic authentication.
    const Case cases[] = {
        {"no parameters: a lone ?",
         service("get", "", "", ""),
         net::DnsRequest::Get,
         "http://dns.example/nic/update?",
         false,
         {}},
        {"host alone, no leading &",
         service("get", "", "", "hostname"),
         net::DnsRequest::Get,
         "http://dns.example/nic/update?hostname=casa.example.org",
         false,
         {}},
        {"all three, the password encoded",
         service("get", "u", "p", "h"),
         net::DnsRequest::Get,
         "http://dns.example/nic/update?u=ana&p=se%26cr%3Det%20%23%2B&h=casa.example.org",
         false,
         {}},
        {"password and host",
         service("get", "", "p", "h"),
         net::DnsRequest::Get,
         "http://dns.example/nic/update?p=se%26cr%3Det%20%23%2B&h=casa.example.org",
         false,
         {}},
        {"capitals", service("GET", "", "", "hostname", true), net::DnsRequest::Get,
         "http://dns.example/nic/update?hostname=casa.example.org", true, user},
        {"host as Basic user", service("Get", "", "", "", true, true), net::DnsRequest::Get,
         "http://dns.example/nic/update?", true, host},
        {"post in mixed case", service("PoSt", "u", "", "h", true), net::DnsRequest::Post,
         "http://dns.example/nic/update", true, user},
        {"put sends nothing", service("put", "u", "p", "h"), net::DnsRequest::None, "", false, {}},
        {"no method sends nothing", service("", "u", "p", "h"), net::DnsRequest::None, "", false, {}},
    };
    for (const Case& c : cases) {
        const net::DnsRequest r = net::BuildDnsRequest(c.service, user, pass, host);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        // A request of kind None has no meaningful URL or login, so the rest of the row is not
        // compared.
        if (c.kind == net::DnsRequest::None) {
            continue;
        }
        EXPECT_EQ(r.url, QString::fromLatin1(c.url)) << c.what;
        EXPECT_EQ(r.basicAuth, c.basicAuth) << c.what;
        if (c.basicAuth) {
            EXPECT_EQ(r.authUser, c.authUser) << c.what;
            EXPECT_EQ(r.authPassword, pass) << c.what;
        }
    }
    // The form fields hold the raw values, unlike the GET URL; the encoding comes when the body is
    // sent, as the Post case of RequestsAsTheServiceSays shows.
    const net::DnsRequest post = net::BuildDnsRequest(service("post", "u", "p", "h"), user, pass, host);
    const net::FormFields expected{
        {QStringLiteral("u"), user}, {QStringLiteral("p"), pass}, {QStringLiteral("h"), host}};
    EXPECT_EQ(post.form, expected);
}

// A value is used if it has a parameter name or if authentication needs it. auth always brings in
// the password, plus the user, or the host when usehostinauth is set. A user parameter still asks
// for the user in that case, and usehostinauth without auth counts for nothing.
TEST(DynDnsRequest, FieldsTheServiceUses)
{
    struct Case {
        const char* what;
        net::DnsService service;
        bool user, password, host;
    };
    const Case cases[] = {
        {"by parameters", service("get", "u", "", "h"), true, false, true},
        {"auth with the user", service("get", "", "", "", true), true, true, false},
        {"auth with the host", service("get", "", "", "", true, true), false, true, true},
        {"auth with the host and a user parameter", service("get", "u", "", "", true, true), true, true, true},
        {"host in auth needs auth", service("get", "", "", "", false, true), false, false, false},
    };
    for (const Case& c : cases) {
        const net::DnsServiceUse use = net::ServiceUse(c.service);
        EXPECT_EQ(use.user, c.user) << c.what;
        EXPECT_EQ(use.password, c.password) << c.what;
        EXPECT_EQ(use.host, c.host) << c.what;
    }
}

// successmsg is a list of texts separated by |, and one of them found in the answer is enough, in
// the same letter case. Empty pieces are dropped: otherwise "|" or a trailing | would match
// whatever the service said, and a refused update would pass for a success.
TEST(DynDnsAnswer, AnySuccessTextExactly)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"good|nochg", "good 203.0.113.7", true},
        {"good|nochg", "nochg 203.0.113.7", true},
        {"good|nochg|", "nochg", true},
        {"good", "GOOD 203.0.113.7", false},
        {"good", "badauth", false},
        {"", "good", false},
        {"|", "anything", false},
        {"OK", "OK", true},
    };
    for (const auto& [successmsg, body, ok] : cases) {
        EXPECT_EQ(net::DnsAnswerSucceeded(QString::fromLatin1(successmsg), QString::fromLatin1(body)), ok)
            << successmsg << " / " << body;
    }
}

TEST(DynDnsFile, SectionsAndBooleans)
{
    // The file is Latin-1 with CRLF line ends: \xEA is the ê of Três. It also has a comment, an
    // indented header with spaces inside the brackets, and a second [um] that differs from [Um]
    // only in letter case.
    const QByteArray file = "; services\r\n[Um]\r\nurl=http://a/\r\nmethod=get\r\nauth=2\r\nusehostinauth=sim\r\n"
                            "hostvar=h\r\n  [ Dois ]\r\nmethod=post\r\nauth=0\r\n[um]\r\nurl=http://other/\r\n"
                            "[Tr\xEAs]\r\nsuccessmsg=good|nochg\r\n";
    // Names come in file order, trimmed and decoded. [um] is a repeat of [Um] and is not listed
    // again.
    EXPECT_EQ(net::DnsServiceNames(file),
              (QStringList{QStringLiteral("Um"), QStringLiteral("Dois"), QStringLiteral("Três")}));
    const auto um = net::ParseDnsService(file, QStringLiteral("Um"));
    ASSERT_TRUE(um.has_value());
    // The first of the two sections wins: the url of the later [um] must not replace this one.
    EXPECT_EQ(um->url, QStringLiteral("http://a/"));
    EXPECT_TRUE(um->auth);           // any integer but 0
    EXPECT_FALSE(um->usehostinauth); // not an integer
    EXPECT_EQ(um->hostvar, QStringLiteral("h"));
    EXPECT_TRUE(um->uservar.isEmpty());
    const auto tres = net::ParseDnsService(file, QStringLiteral("Três"));
    ASSERT_TRUE(tres.has_value());
    EXPECT_EQ(tres->successmsg, QStringLiteral("good|nochg"));
    // An unknown name and an empty one both give no service, rather than one with empty fields.
    EXPECT_FALSE(net::ParseDnsService(file, QStringLiteral("Quatro")).has_value());
    EXPECT_FALSE(net::ParseDnsService(file, QString()).has_value());
}

// With no dyndns.ini in the folder the shipped list is used. Once the folder has one, it replaces
// the shipped list entirely and is not merged with it, so only Minha remains.
TEST(DynDnsFile, TheDataFolderFileElseTheShippedOne)
{
    QTemporaryDir folder;
    const QStringList shipped = net::ListDnsServices(folder.path());
    EXPECT_GE(shipped.size(), 3);
    for (const QString& name : shipped) {
        const auto s = net::ParseDnsService(net::DynDnsFile(folder.path()), name);
        ASSERT_TRUE(s.has_value()) << name.toStdString();
        EXPECT_TRUE(s->url.startsWith(QStringLiteral("https://"))) << name.toStdString();
        // Empty user, password and host will do here: the kind depends on the method alone, and
        // this shows that each shipped service has one that sends something.
        EXPECT_NE(net::BuildDnsRequest(*s, {}, {}, {}).kind, net::DnsRequest::None) << name.toStdString();
        EXPECT_FALSE(s->successmsg.isEmpty()) << name.toStdString();
    }
    // value(0) gives an empty name if the list is empty, so the test would fail here instead of
    // crashing.
    const net::DnsServiceUse noip = net::DnsServiceFields(folder.path(), shipped.value(0));
    EXPECT_TRUE(noip.password);

    QFile own(folder.path() + QStringLiteral("/dyndns.ini"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[Minha]\r\nurl=http://127.0.0.1/\r\nmethod=get\r\nuservar=u\r\n");
    // Closing writes out the buffer; the calls below read the file from disk.
    own.close();
    EXPECT_EQ(net::ListDnsServices(folder.path()), QStringList{QStringLiteral("Minha")});
    const net::DnsServiceUse mine = net::DnsServiceFields(folder.path(), QStringLiteral("Minha"));
    EXPECT_TRUE(mine.user);
    EXPECT_FALSE(mine.password);
    EXPECT_FALSE(mine.host);
    const net::DnsServiceUse none = net::DnsServiceFields(folder.path(), QString());
    EXPECT_FALSE(none.user || none.password || none.host);
}

// The update against a recording server on loopback, through the result signals the options dialog hears.
class DynDnsUpdateTest : public ::testing::Test {
protected:
    // The order matters: handlers are added before start(), and the file is written after it,
    // because the port in the URLs is known only then. The sections differ in method, parameters,
    // login and success text, and the tests pick them by name.
    void SetUp() override
    {
        m_http.server().Get("/nic", [this](const httplib::Request&, httplib::Response& res) { reply(res); });
        m_http.server().Post("/nic", [this](const httplib::Request&, httplib::Response& res) { reply(res); });
        m_http.start();
        QFile file(m_folder.path() + QStringLiteral("/dyndns.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray url = m_http.url(QStringLiteral("/nic")).toLatin1();
        file.write("[Lone]\r\nurl=" + url + "\r\nmethod=get\r\nsuccessmsg=good\r\n" + "[Host]\r\nurl=" + url +
                   "\r\nmethod=get\r\nhostvar=hostname\r\nsuccessmsg=good|nochg\r\n" + "[Caps]\r\nurl=" + url +
                   "\r\nmethod=GET\r\nauth=1\r\nusehostinauth=1\r\nuservar=user\r\n" +
                   "passvar=pass\r\nsuccessmsg=good\r\n" + "[Post]\r\nurl=" + url +
                   "\r\nmethod=Post\r\nuservar=u\r\npassvar=p\r\nhostvar=h\r\n" + "successmsg=good\r\n" +
                   "[Put]\r\nurl=" + url + "\r\nmethod=put\r\nhostvar=h\r\nsuccessmsg=good\r\n" +
                   "[Mute]\r\nurl=" + url + "\r\nmethod=get\r\nsuccessmsg=\r\n");
    }
    // m_http is the first member and so destroyed last, after the mutex and body its handlers use.
    // Stopping it here ends the server thread while they still exist.
    void TearDown() override { m_http.stop(); }

    // Runs in the server's threads, hence the lock it shares with serve().
    void reply(httplib::Response& res)
    {
        std::lock_guard lock(m_mutex);
        answer(res, m_body, m_status);
    }
    void serve(std::string body, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_status = status;
    }

    struct Run {
        int begun = 0;
        // Empty until dynDnsEnded arrives, which tells an update that failed from one that never
        // ended.
        std::optional<bool> ended;
    };
    // Runs one update in the fixture's folder and waits for its end, with a fixed user and host.
    // The default password again needs encoding. A new NetResults each time keeps one case from
    // affecting the next.
    Run update(const QString& name, const QString& password = QStringLiteral("pa&ss=1 #+"))
    {
        net::NetResults results(m_folder.path());
        Run run;
        QObject::connect(&results, &net::NetResults::dynDnsBegun, [&] { ++run.begun; });
        QObject::connect(&results, &net::NetResults::dynDnsEnded, [&](bool ok) { run.ended = ok; });
        results.startDynDnsUpdate(name, QStringLiteral("ana"), password, QStringLiteral("casa.example.org"));
        testsupport::waitFor(
            [&] {
                QCoreApplication::processEvents();
                // If nothing has begun after a pass of the event loop, nothing will, so the wait
                // ends at once instead of taking 20 s. This is the way out for an empty service
                // name.
                return run.ended.has_value() || run.begun == 0;
            },
            20s);
        // Deferred deletions are sent explicitly because processEvents() leaves them queued; they
        // run here while results still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return run;
    }

    LoopbackHttp m_http;
    QTemporaryDir m_folder;
    std::mutex m_mutex;
    std::string m_body = "good 203.0.113.7";
    int m_status = 200;
};

TEST_F(DynDnsUpdateTest, RequestsAsTheServiceSays)
{
    struct Case {
        const char* service;
        const char* method;
        const char* target;
        const char* body;
        const char* authorization;
    };
    const Case cases[] = {
        {"Lone", "GET", "/nic?", "", ""},
        {"Host", "GET", "/nic?hostname=casa.example.org", "", ""},
        // Basic "casa.example.org:pa&ss=1 #+"
        {"Caps", "GET", "/nic?user=ana&pass=pa%26ss%3D1%20%23%2B", "", "Basic Y2FzYS5leGFtcGxlLm9yZzpwYSZzcz0xICMr"},
        {"Post", "POST", "/nic", "u=ana&p=pa%26ss%3D1%20%23%2B&h=casa.example.org", ""},
    };
    for (const Case& c : cases) {
        // The server keeps its record through the whole loop, so each case is measured by how far
        // the count grows: exactly one more request, with no retry.
        const size_t before = m_http.requestCount();
        const Run run = update(QString::fromLatin1(c.service));
        EXPECT_EQ(run.begun, 1) << c.service;
        ASSERT_TRUE(run.ended.has_value()) << c.service;
        EXPECT_TRUE(*run.ended) << c.service;
        const auto seen = m_http.requests();
        ASSERT_EQ(seen.size(), before + 1) << c.service;
        EXPECT_EQ(seen.back().method, c.method) << c.service;
        EXPECT_EQ(seen.back().target, c.target) << c.service;
        EXPECT_EQ(seen.back().body, c.body) << c.service;
        EXPECT_EQ(seen.back().authorization, c.authorization) << c.service;
    }
}

// A success text is necessary but not sufficient: the 401 answer and the endless one both contain
// "good" and still fail. The Mute service has no success text, so no answer can satisfy it.
TEST_F(DynDnsUpdateTest, SuccessOnlyByASuccessText)
{
    struct Case {
        const char* what;
        const char* service;
        std::string body;
        int status;
        bool ok;
        // False where the update fails before any connection. It must still report both its
        // beginning and its end, so that a listener waiting for the result is not left hanging.
        bool requested;
    };
    const Case cases[] = {
        {"second of two texts", "Host", "nochg 203.0.113.7", 200, true, true},
        {"text in other letter case", "Host", "GOOD 203.0.113.7", 200, false, true},
        {"refused login", "Host", "good", 401, false, true},
        {"no success text", "Mute", "good", 200, false, true},
        // No service's status text is this long; the answer is broken off, not read whole.
        {"endless answer", "Host", "good " + std::string(4 * 1024 * 1024, 'x'), 200, false, true},
        {"put makes no request", "Put", "good", 200, false, false},
        {"missing section", "Nenhum", "good", 200, false, false},
    };
    for (const Case& c : cases) {
        serve(c.body, c.status);
        const size_t before = m_http.requestCount();
        const Run run = update(QString::fromLatin1(c.service));
        EXPECT_EQ(run.begun, 1) << c.what;
        ASSERT_TRUE(run.ended.has_value()) << c.what;
        EXPECT_EQ(*run.ended, c.ok) << c.what;
        EXPECT_EQ(m_http.requestCount(), before + (c.requested ? 1 : 0)) << c.what;
    }
}

// An empty name means that no service is chosen. Unlike a name missing from the file, which begins
// and then fails, it gives no signal at all.
TEST_F(DynDnsUpdateTest, NoServiceDoesNothing)
{
    const Run run = update(QString());
    EXPECT_EQ(run.begun, 0);
    EXPECT_FALSE(run.ended.has_value());
    EXPECT_EQ(m_http.requestCount(), 0u);
}

// The texts are compared in full, accents included, so a change of wording has to be made here as
// well.
TEST(NetResultTexts, AsTheOptionsShowThem)
{
    EXPECT_EQ(net::NetResults::waitText(), QStringLiteral("Aguarde..."));
    EXPECT_EQ(net::NetResults::clockText(true), QStringLiteral("Relógio sincronizado com sucesso"));
    EXPECT_EQ(net::NetResults::clockText(false), QStringLiteral("Sincronização falhou"));
    EXPECT_EQ(net::NetResults::dynDnsText(true), QStringLiteral("Actualizado com sucesso"));
    EXPECT_EQ(net::NetResults::dynDnsText(false), QStringLiteral("Actualização falhou"));
}

} // namespace

/*
 * Serves a status page, two graph pictures, and JSON and metrics documents over HTTP, behind an
 * optional password. Requests run in pool threads, while the snapshot and the graph sources belong
 * to the thread this object lives in and are read there through inMainThread(). The hooks set in
 * StartServer() lead requests to HandleCommandGet(), which checks the password and then chooses by
 * path. Rendered text is cached with the serial of the snapshot it came from, so a new snapshot
 * makes it stale without any clearing. Stopping only retires a listener; the destructor waits for
 * the retired ones.
 */
#include "net/thttpsrv.h"

#include "net/BasicAuth.h"
#include "net/ElasticTaskQueue.h"
#include "net/GuardedHttpServer.h"
#include "net/LoginThrottle.h"
#include "net/OwnAddress.h"
#include "net/PageEncoding.h"
#include "net/StatusDocuments.h"
#include "rules/Logging.h"
#include "rules/Placeholders.h"
#include "rules/Version.h"
#include "store/SystemHelpers.h"

#include <httplib.h>
#include <sodium.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using tarnivelo::rules::lcHttp;

namespace tarnivelo::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The charset must agree with the bytes sent: pages go through EncodeLatin1Page(), and the error
// bodies are plain ASCII.
constexpr const char* kHtml = "text/html; charset=ISO-8859-1";
constexpr const char* kNoCache = "no-store, no-cache, must-revalidate, pre-check=0, post-check=0, max-age=0";
constexpr const char* kIconDate = "Sun, 17 Jun 2001 00:00:00 GMT";
constexpr int kGraphWidth = 250;
constexpr int kGraphHeight = 77;
// Qt's PNG writer takes zlib's level as (100 - quality) * 9 / 91, so quality 0 to 9 is level 9: a graph is a
// few lines on black, 441 bytes at level 9 against 58,005 unpacked, and it is encoded once per change at most.
constexpr int kPngQuality = 0;

// When the request now being served in this thread began, for its "X-tickcount".
thread_local std::optional<SteadyClock::time_point> t_requestStart;

const char* reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // errorBody() adds this text to a std::string, so an unlisted status must still give a real
    // string and not a null pointer.
    default: return "Error";
    }
}

std::string errorBody(int status)
{
    return std::string("<html><head><title>Error</title></head><body><h1>") + reasonPhrase(status) +
           "</h1></body></html>";
}

// The body set here is never empty, which is how the error handler recognises an answer that is
// already finished and leaves it alone.
void errorPage(httplib::Response& response, int status)
{
    response.status = status;
    response.set_content(errorBody(status), kHtml);
}

bool isServedMethod(const std::string& method)
{
    return method == "GET" || method == "HEAD" || method == "POST";
}

// Methods whose body the library reads off the connection before it routes the request.
bool libraryReadsBody(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void sendGraph(const QByteArray& png, httplib::Response& response)
{
    response.set_content(toStd(png), "image/png");
    response.set_header("Cache-Control", kNoCache);
    response.set_header("Pragma", "no-cache");
}

// Any Transfer-Encoding counts as a body. A missing Content-Length or one made only of zeros, such
// as "0" or "000", does not; "12" does.
bool expectsBody(const httplib::Request& request)
{
    if (request.has_header("Transfer-Encoding")) {
        return true;
    }
    const std::string length = request.get_header_value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

// The value of `name` in the query of the request's `target`, decoded as a form or a program sends it: "+" for a
// blank, percent-encoded UTF-8. None when the query does not name it; the first when it names it more than once.
std::optional<QString> queryValue(const std::string& target, const QByteArray& name)
{
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    // The plus signs are replaced before the percent-decoding, so an encoded plus survives:
    // "a%2Bb+c" becomes "a%2Bb c" and then "a+b c".
    const auto decoded = [](QByteArray text) { return QByteArray::fromPercentEncoding(text.replace('+', ' ')); };
    const QByteArray query = QByteArray::fromStdString(target.substr(mark + 1));
    // The query is split before anything is decoded, so an encoded "&" stays inside its value:
    // "rede=a%26b" gives "a&b". A name without "=" counts as present with an empty value, which
    // differs from none.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (decoded(pair.left(equals < 0 ? pair.size() : equals)) == name) {
            return QString::fromUtf8(equals < 0 ? QByteArray() : decoded(pair.mid(equals + 1)));
        }
    }
    return std::nullopt;
}

QImage blankGraph()
{
    QImage image(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

// One listening socket with its accept thread. It outlives StopServer until its open connections are done.
struct thttpsrv::Listener {
    explicit Listener(GuardedHttpServer::Refusal refusal) : server(limits(), std::move(refusal)) {}
    // Static because it supplies an argument for `server` while the Listener is still being
    // constructed.
    static GuardedHttpServer::Limits limits()
    {
        GuardedHttpServer::Limits limits;
        limits.headDeadline = std::chrono::seconds(kHeadSeconds);
        limits.keepAlive = std::chrono::seconds(kKeepAliveSeconds);
        limits.readTimeout = std::chrono::seconds(kReadTimeoutSeconds);
        limits.writeTimeout = std::chrono::seconds(kWriteTimeoutSeconds);
        limits.requestsPerConnection = kKeepAliveRequests;
        limits.pendingHeadsPerAddress = kPendingHeadsPerAddress;
        return limits;
    }
    GuardedHttpServer server;
    // `thread` runs the accept loop and `reaper` joins it after a stop. `done` is set as the
    // reaper's last step, so once it is true, joining the reaper hardly waits.
    std::thread thread;
    std::thread reaper;
    std::atomic<bool> done{false};
};

thttpsrv::thttpsrv(QString dataFolder, GraphSources graphs, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_templatePath(m_dataFolder + QStringLiteral("/mhtml.htm")),
      m_graphs(std::move(graphs)), m_graphsAnnounced(m_graphs.announced),
      m_serverName(QByteArrayLiteral("Tarnivelo/") + rules::FullVersion().toLatin1()),
      m_throttle(std::make_unique<LoginThrottle>())
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) {
        qCWarning(lcHttp) << "libsodium could not be initialised";
    }
    QFile icon(QStringLiteral(":/favicon_ico"));
    // Without the resource m_icon stays empty, and a request for the icon falls through to the 404
    // answer.
    if (icon.open(QIODevice::ReadOnly)) {
        m_icon = icon.readAll();
    }
    // Made once and kept, so its cache key stays the same and repeated requests without a graph
    // source find the picture unchanged.
    m_blankGraph = blankGraph();
}

thttpsrv::~thttpsrv()
{
    {
        std::lock_guard lock(m_callMutex);
        // Set before the server is stopped, because request threads may be waiting for this very
        // thread, which cannot run their calls while it is in here. Setting it under the mutex
        // keeps a waiter from missing the wake-up between testing the flag and going to sleep.
        m_stopping = true;
    }
    m_callDone.notify_all();
    StopServer();
    // The reapers use raw pointers to their listeners, and a std::thread must be joined before it
    // is destroyed, so both have to end before m_retired goes.
    for (auto& listener : m_retired) {
        listener->reaper.join();
    }
}

void thttpsrv::setGraphSources(GraphSources graphs)
{
    m_graphs = std::move(graphs);
    m_graphsAnnounced = m_graphs.announced;
    // Counts as an advance, so a picture taken from the old sources does not pass as current in
    // serveGraph().
    graphsAdvanced();
}

void thttpsrv::graphsAdvanced()
{
    ++m_graphAdvances;
}

// Call it in this object's thread: m_snapshot and m_snapshotSerial have no lock and are read there
// by the work given to inMainThread(). Request threads see only m_publishedSerial, which is stored
// after the snapshot is in place; a higher value makes them reject cached text and ask for a new
// rendering.
void thttpsrv::setSnapshot(const rules::TickSnapshot& snapshot)
{
    m_snapshot = snapshot;
    m_publishedSerial.store(++m_snapshotSerial);
    setPassword(snapshot.settings.top.httppwd);
}

void thttpsrv::setPassword(const QString& password)
{
    std::lock_guard lock(m_passwordMutex);
    m_password = password;
}

bool thttpsrv::listening() const
{
    return m_listener && m_listener->server.is_running();
}

void thttpsrv::StopServer()
{
    if (!m_listener) {
        return;
    }
    // The listening socket closes at once, so the port can be bound again straight away; connections still being
    // served end by themselves within their time-outs and are joined in the background.
    m_listener->server.stop();
    // The raw pointer stays valid when the unique_ptr moves into m_retired, since the Listener
    // itself does not move. It is destroyed only after the reaper has been joined.
    Listener* listener = m_listener.get();
    listener->reaper = std::thread([listener] {
        listener->thread.join();
        listener->done = true;
    });
    m_retired.push_back(std::move(m_listener));
    m_port = 0;
}

ListenFailure thttpsrv::StartServer(int port)
{
    // The old listener goes first so that the same port can be bound again. A failed start
    // therefore leaves no listener at all.
    StopServer();

    // A head refused before the library saw it is answered here, with the headers every response carries.
    auto listener = std::make_unique<Listener>([serverName = toStd(m_serverName)](int status) {
        const std::string body = errorBody(status);
        return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nServer: " + serverName +
               "\r\nX-tickcount: 0\r\nContent-Type: " + kHtml + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    });
    GuardedHttpServer& server = listener->server;
    // hardware_concurrency() may return 0 when the number is unknown; the floor is then 2. With
    // eight hardware threads it is 8.
    const std::size_t floor = std::max(2U, std::thread::hardware_concurrency());
    // The library takes ownership of the queue returned here and deletes it.
    server.new_task_queue = [floor] { return new ElasticTaskQueue(floor, kMostThreads, std::chrono::seconds(30)); };
    server.set_tcp_nodelay(true);
    server.set_socket_options([](int sock) {
        const int yes = 1;
        const int no = 0;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // One socket for both families where the system has IPv6; on an IPv4 socket this just fails.
        ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
    });
    // This is 65,536 bytes. The library refuses a longer body itself, and the error handler then
    // gives that refusal its page.
    server.set_payload_max_length(64 * 1024);

    // Every request reaches the one handler before any routing. A request with a body the library reads is left to
    // it so that the body is off the connection first; it then comes back through the error handler.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Taken before the body is read, so for a request that returns through the error handler
        // the reported time includes the reading.
        t_requestStart = SteadyClock::now();
        if (libraryReadsBody(request.method) && expectsBody(request)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        HandleCommandGet(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
            // A body means that HandleCommandGet() or errorPage() has already answered, for
            // instance with a 401, and it must not be replaced.
            if (!response.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // No routes are registered, so a request left to the library comes back as 404 once
            // its body is read. A POST to "/" with a five-byte body takes this way and ends with
            // the page and status 200. Other failures, such as 413, only get an error page.
            if (response.status == 404 && libraryReadsBody(request.method)) {
                HandleCommandGet(request, response);
            } else {
                errorPage(response, response.status);
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) { errorPage(response, 500); });
    server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        // The library's set_header() adds a line and does not replace one, so both headers are
        // tested first. Answers that HandleCommandGet() made already carry them; the library's own
        // refusals get them here.
        if (!response.has_header("Server")) {
            response.set_header("Server", m_serverName.constData());
        }
        if (!response.has_header("X-tickcount")) {
            const auto elapsed = t_requestStart ? SteadyClock::now() - *t_requestStart : SteadyClock::duration{};
            response.set_header("X-tickcount",
                                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
        // The thread goes on to other requests, and one that fails before the pre-routing handler
        // must not be timed from this one's start.
        t_requestStart.reset();
    });

    int bound = -1;
    int error = 0;
    for (const char* host : {"::", "0.0.0.0"}) {
        // Cleared first and copied right after the bind, so a value left by an earlier call is not
        // taken for this failure.
        errno = 0;
        if (port == 0) {
            // Port 0 lets the system choose, and the result is the port it chose. Otherwise the
            // result is the requested port, or -1 on failure.
            bound = server.bind_to_any_port(host);
        } else {
            bound = server.bind_to_port(host, port) ? port : -1;
        }
        error = errno;
        if (bound > 0) {
            break;
        }
    }
    if (bound <= 0) {
        // Repeated attempts on the same port log one warning, not one each. A successful bind
        // clears the memory, so a later failure is logged again.
        if (port != m_failedPort) {
            qCWarning(lcHttp).noquote() << QStringLiteral("HTTP server: cannot listen on port %1 (%2)")
                                               .arg(port)
                                               .arg(QString::fromLocal8Bit(std::strerror(error)));
            m_failedPort = port;
        }
        // An error the library met outside the system's calls leaves none; it is a failure all the same.
        const ListenFailure failure = ListenFailureOf(error);
        return failure == ListenFailure::None ? ListenFailure::Other : failure;
    }
    m_failedPort = 0;
    // The library listens with a backlog of 5; a burst of browsers (or a benchmark) needs more than that.
    ::listen(listener->server.socket(), SOMAXCONN);

    // listen_after_bind() blocks until the server is stopped, hence its own thread. `server` lies
    // inside the heap-allocated Listener, so the reference survives the move into m_listener.
    listener->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (!server.is_running() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_port = bound;
    m_listener = std::move(listener);

    // Listeners retired earlier whose connections have all ended are let go here.
    std::erase_if(m_retired, [](std::unique_ptr<Listener>& old) {
        if (!old->done) {
            return false;
        }
        old->reaper.join();
        return true;
    });
    // An accept loop that is not running by the deadline is reported as Other, although the bind
    // succeeded.
    return listening() ? ListenFailure::None : ListenFailure::Other;
}

// Queues `work` to this object's thread and waits at most kMainThreadWait for its result; none
// means the time ran out or the server is stopping. Calling it from that same thread would only
// wait out the time, since the queued call could not run. `work` may still run after the caller
// has given up, so it must capture its values by copy, not by reference to the caller's locals.
template <typename Work> auto thttpsrv::inMainThread(Work work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    struct Call {
        std::optional<Result> result;
        bool done = false;
    };
    // Shared between the waiting thread and the queued call: after a time-out the call still
    // writes its result here, when the caller's stack frame is gone.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [this, call, work]() mutable {
            // Runs outside the mutex, so a slow rendering does not hold up the other threads that
            // wait on it.
            Result result = work();
            {
                std::lock_guard lock(m_callMutex);
                call->result = std::move(result);
                call->done = true;
            }
            // All waiting requests share this one condition variable, so all are woken, and each
            // looks at its own `done`.
            m_callDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_callMutex);
    m_callDone.wait_for(lock, kMainThreadWait, [&] { return call->done || m_stopping.load(); });
    // Tests `done` and not the stop flag, so a result that came in just as the server was stopping
    // is still used.
    if (!call->done) {
        return std::nullopt;
    }
    return std::move(call->result);
}

// Runs in the main thread, through inMainThread(). A missing source or a null image is replaced by
// the blank graph, so `image` is always a real picture below.
thttpsrv::GraphCopy thttpsrv::copyGraph(const std::function<QImage()>& source, qint64 knownKey) const
{
    QImage image = source ? source() : QImage();
    if (image.isNull()) {
        image = m_blankGraph;
    }
    // A QImage's cache key changes with every write to its pixels, so an equal key is the same picture.
    GraphCopy copy;
    copy.sourceKey = image.cacheKey();
    copy.unchanged = copy.sourceKey == knownKey;
    if (!copy.unchanged) {
        // A deep copy, so the request thread can encode its own pixels while the source goes on
        // being drawn. It is made only when the picture has changed.
        copy.image = image.copy();
    }
    return copy;
}

thttpsrv::GraphCopy thttpsrv::CopyDownloadGraph(qint64 knownKey)
{
    return copyGraph(m_graphs.download, knownKey);
}

thttpsrv::GraphCopy thttpsrv::CopyUploadGraph(qint64 knownKey)
{
    return copyGraph(m_graphs.upload, knownKey);
}

// Identifies the template file's present state, so an edit shows at the next request. The change
// time also catches a file whose modification time was set back. A missing file or one that is not
// regular gives the default key, which makes servePage() use the built-in template.
thttpsrv::TemplateKey thttpsrv::templateKey() const
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(m_templatePath);
    TemplateKey key;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return key;
    }
    key.exists = true;
    key.inode = st.st_ino;
    key.size = st.st_size;
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2,000,000,005.
    key.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    key.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return key;
}

// The result says whether the request may go on; `authenticated` says whether it proved a
// password. With no password set the first is true and the second false, so openness alone does
// not unlock the applications list.
bool thttpsrv::authorised(const httplib::Request& request, bool& authenticated)
{
    authenticated = false;
    auto currentPassword = [this] {
        std::lock_guard lock(m_passwordMutex);
        return m_password;
    };
    if (currentPassword().isEmpty()) {
        return true;
    }
    // A request without credentials is how a browser first asks: it is refused, but is no failed attempt.
    const std::optional<QByteArray> given = BasicPassword(request.get_header_value("Authorization"));
    if (!given) {
        return false;
    }
    const std::optional<LoginThrottle::Clock::duration> wait =
        m_throttle->admit(request.remote_addr, LoginThrottle::Clock::now());
    // No value means the throttle turns the attempt away, and the password is not even compared. A
    // value above zero is a delay to sit out first.
    if (!wait) {
        return false;
    }
    if (*wait > LoginThrottle::Clock::duration::zero()) {
        std::unique_lock lock(m_callMutex);
        // Waiting on the condition variable lets the destructor break the delay off. Wake-ups
        // meant for finished calls do not shorten it, because only the stop flag is tested.
        if (m_callDone.wait_for(lock, *wait, [this] { return m_stopping.load(); })) {
            return false;
        }
    }
    // Read again because the password may have been changed or removed during the delay. If it is
    // now empty the request is let in, but not as authenticated.
    const QString password = currentPassword();
    if (password.isEmpty() || PasswordMatches(*given, password)) {
        m_throttle->succeeded(request.remote_addr);
        authenticated = !password.isEmpty();
        return true;
    }
    m_throttle->failed(request.remote_addr, LoginThrottle::Clock::now());
    return false;
}

// Empty bytes mean a miss. A newer serial than asked for is accepted: a request that read serial 7
// may take a page made from 8, but not one made from 6. The key must match exactly.
QByteArray thttpsrv::cachedBytes(const Rendered& cached, quint64 serial, const TemplateKey& key)
{
    std::lock_guard lock(m_cacheMutex);
    return cached.valid && cached.serial >= serial && cached.key == key ? cached.bytes : QByteArray();
}

bool thttpsrv::servePage(httplib::Response& response)
{
    // Taken before the file is read. If the template changes in between, the new text is cached
    // under the old key, and the next request sees a different key and renders again.
    const TemplateKey key = templateKey();
    const quint64 serial = m_publishedSerial.load();
    QByteArray body = cachedBytes(m_page, serial, key);
    // Locked only on a miss, so cache hits do not wait for a rendering. Since it is held while the
    // main thread is asked, work run there must never take it.
    std::unique_lock rendering(m_renderMutex, std::defer_lock);
    if (body.isEmpty()) {
        rendering.lock();
        // Another thread may have made the page while this one waited for the lock, so a crowd of
        // misses leads to one rendering.
        body = cachedBytes(m_page, serial, key);
    }
    if (body.isEmpty()) {
        // The built-in text stands in only when the file is absent. A file that exists but cannot
        // be read leads to a 500.
        const std::optional<QString> text =
            key.exists ? store::ReadTextFile(m_templatePath) : store::ReadResourceText(QStringLiteral("mhtml"));
        if (!text) {
            errorPage(response, 500);
            return false;
        }
        auto expanded = inMainThread([this, text = *text] {
            const QString version = m_snapshot.version.isEmpty() ? rules::FullVersion() : m_snapshot.version;
            // The serial is read in the same call as the snapshot, so the two belong together; it
            // may be newer than the serial this request started with.
            return std::make_pair(m_snapshotSerial,
                                  rules::ExpandPlaceholders(text, m_snapshot.conn, m_snapshot.totals, version));
        });
        if (!expanded) {
            errorPage(response, 503);
            return false;
        }
        body = EncodeLatin1Page(expanded->second);
        std::lock_guard lock(m_cacheMutex);
        // An older rendering does not replace a newer one. An equal serial must pass, because a
        // changed template is rendered again from the same snapshot.
        if (!m_page.valid || expanded->first >= m_page.serial) {
            m_page = Rendered{true, expanded->first, key, body};
        }
    }
    response.set_content(toStd(body), kHtml);
    return true;
}

bool thttpsrv::serveDocument(Document which, httplib::Response& response)
{
    // Metrics with and without applications are cached apart, so the fuller text is not handed to
    // a reader who may not see it.
    Rendered& cached = which == Document::Json      ? m_json
                       : which == Document::Metrics ? m_metrics
                                                    : m_metricsWithApplications;
    const quint64 serial = m_publishedSerial.load();
    // These documents have no template, so the default key is used for both storing and looking
    // up.
    QByteArray body = cachedBytes(cached, serial, {});
    std::unique_lock rendering(m_renderMutex, std::defer_lock);
    if (body.isEmpty()) {
        rendering.lock();
        body = cachedBytes(cached, serial, {});
    }
    if (body.isEmpty()) {
        auto made = inMainThread([this, which] {
            if (which == Document::Json) {
                return std::make_pair(m_snapshotSerial, StatusJson(m_snapshot));
            }
            // Usage figures are read only when a rendering is made, so new ones appear with the
            // next snapshot. A source that is not set gives an empty list.
            const bool applications = which == Document::MetricsWithApplications && m_applications;
            return std::make_pair(m_snapshotSerial,
                                  StatusMetrics(m_snapshot, m_networks ? m_networks() : QList<store::NetworkUsage>{},
                                                applications ? m_applications() : QList<store::ApplicationUsage>{}));
        });
        if (!made) {
            errorPage(response, 503);
            return false;
        }
        body = made->second;
        std::lock_guard lock(m_cacheMutex);
        if (!cached.valid || made->first >= cached.serial) {
            cached = Rendered{true, made->first, {}, body};
        }
    }
    response.set_content(toStd(body),
                         which == Document::Json ? "application/json; charset=utf-8" : kMetricsContentType);
    return true;
}

// Three failures are told apart: 503 when the main thread does not answer, an HTML 404 when no
// history source is set, and a JSON 404 when the source has no document for the request.
bool thttpsrv::serveHistory(const httplib::Request& request, bool applications, httplib::Response& response)
{
    const std::optional<QString> network = queryValue(request.target, "rede");
    struct Answer {
        bool served = false;
        std::optional<QByteArray> document;
    };
    // Not cached: the history changes once a minute at most, but a reader asks seldom.
    auto made = inMainThread([this, network, applications] {
        return m_historyDocument ? Answer{true, m_historyDocument(network, applications)} : Answer{};
    });
    if (!made) {
        errorPage(response, 503);
        return false;
    }
    if (!made->served) {
        errorPage(response, 404);
        return false;
    }
    if (!made->document) {
        // A program asked: it is told in JSON, with the name it sent, as the server read it.
        QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(reasonPhrase(404))},
                         {QStringLiteral("network"), network.value_or(QString())}};
        response.status = 404;
        response.set_content(toStd(QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n'),
                             "application/json; charset=utf-8");
        return false;
    }
    response.set_content(toStd(*made->document), "application/json; charset=utf-8");
    return true;
}

// The lock is held through the question and the encoding, so one request at a time works on a
// graph, while download and upload do not block each other.
bool thttpsrv::serveGraph(bool download, httplib::Response& response)
{
    GraphImage& graph = download ? m_download : m_upload;
    // Read before the lock so that waiting counts. Say A asks at 10, B arrives at 12 and C at 13.
    // B finds 10 < 12 and asks at 20; C then finds 20 >= 13 and takes B's picture.
    const SteadyClock::time_point arrived = SteadyClock::now();
    std::lock_guard imageLock(graph.lock);
    // Requests that waited here while another asked the main thread take that answer: it is no older than they
    // are. So a crowd of requests costs the main thread one question, not one each.
    const quint64 advances = m_graphAdvances.load();
    if (!graph.png.isEmpty() && (graph.askedAt >= arrived || (m_graphsAnnounced && graph.advances == advances))) {
        sendGraph(graph.png, response);
        return true;
    }
    // 0 stands for no picture held, so the copy comes back whole. Otherwise an unchanged source
    // saves both the copy and the encoding.
    const qint64 known = graph.png.isEmpty() ? 0 : graph.sourceKey;
    graph.askedAt = SteadyClock::now();
    // The count was read before the question, so an advance that comes during it leaves the stored
    // count behind, and the next request asks again.
    graph.advances = advances;
    std::optional<GraphCopy> copy =
        inMainThread([this, download, known] { return download ? CopyDownloadGraph(known) : CopyUploadGraph(known); });
    if (!copy) {
        // The question got no answer, so its time must not pass as a fresh one for requests that
        // waited on the lock.
        graph.askedAt = {};
        graph.advances = 0;
        errorPage(response, 503);
        return false;
    }
    if (!copy->unchanged) {
        QImage& bitmap = download ? downloadBitmap : uploadBitmap;
        bitmap = std::move(copy->image);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(kPngQuality);
        if (!writer.write(bitmap)) {
            // With no picture kept, the next request passes 0 as the known key and the encoding is
            // tried afresh.
            graph.png.clear();
            errorPage(response, 500);
            return false;
        }
        graph.png = png;
        // Updated together with the picture, so the key always names the source image these bytes
        // were made from.
        graph.sourceKey = copy->sourceKey;
    }
    sendGraph(graph.png, response);
    return true;
}

void thttpsrv::HandleCommandGet(const httplib::Request& request, httplib::Response& response)
{
    const SteadyClock::time_point started = t_requestStart.value_or(SteadyClock::now());
    // When the error handler calls this, the status is still the library's 404, so it has to be
    // reset here.
    response.status = 200;
    response.set_header("Server", m_serverName.constData());

    const std::string& path = request.path;
    bool authenticated = false;
    // Which program a household member uses is for whoever may see it: the machine's own user, or anyone who gave
    // the password. Asked only where the answer is used: it reads the machine's addresses.
    const auto applications = [&] { return authenticated || IsOwnAddress(request.remote_addr, request.local_addr); };
    // The password comes before method and path, so an unauthorised request gets the same 401
    // whether or not the path exists.
    if (!authorised(request, authenticated)) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"Tarnivelo\"");
        response.set_content(
            toStd(EncodeLatin1Page(QStringLiteral(
                "<html><head><title>Erro</title></head><body><h1>Autenticação falhada</h1></body></html>"))),
            kHtml);
    } else if (!isServedMethod(request.method)) {
        errorPage(response, 405);
        response.set_header("Allow", "GET, HEAD, POST");
    } else if (path == "/") {
        servePage(response);
    } else if (path == "/download.png") {
        serveGraph(true, response);
    } else if (path == "/upload.png") {
        serveGraph(false, response);
    } else if (path == "/favicon.ico" && !m_icon.isEmpty()) {
        response.set_content(toStd(m_icon), "image/x-icon");
        response.set_header("Last-Modified", kIconDate);
    } else if (path == "/status.json") {
        serveDocument(Document::Json, response);
    } else if (path == "/metrics") {
        serveDocument(applications() ? Document::MetricsWithApplications : Document::Metrics, response);
    } else if (path == "/history.json") {
        serveHistory(request, applications(), response);
    } else {
        errorPage(response, 404);
    }
    // Set last so that it covers the whole handling, including any login delay and the wait for
    // the main thread.
    response.set_header(
        "X-tickcount",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count()));
}

} // namespace tarnivelo::net

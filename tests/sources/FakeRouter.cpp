/*
 * Runs an HTTP server on the loopback address in a thread of its own and answers like a UPnP
 * gateway. The constructor sets up the description page and two control addresses; control
 * requests go through actionOf to serve, which looks up the reply the test has set. The test
 * changes replies while server threads read them, so m_mutex guards the description, the replies
 * and the two hold flags. For held replies, serve and the test wait for one another on m_changed.
 */
#include "FakeRouter.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace tarnivelo::sourcestest {

namespace {

// Used both in the description and by serviceOf, so the service a client finds is the one named in
// the answers.
const std::string kCountersService = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
const std::string kConnectionControl = "/ctl/Connection";
const std::string kCountersControl = "/ctl/Counters";
// Blanks go out in pieces of this size, so that a huge answer is never made whole.
constexpr std::size_t kPiece = 64 * 1024;

// The control address is a path without a host, so the client has to resolve it against the
// address of the description.
std::string service(const std::string& type, const std::string& id, const std::string& control)
{
    return "<service><serviceType>" + type + "</serviceType><serviceId>urn:upnp-org:serviceId:" + id +
           "</serviceId><controlURL>" + control + "</controlURL><eventSubURL>/evt/" + id + "</eventSubURL><SCPDURL>/" +
           id + ".xml</SCPDURL></service>";
}

// The counters belong to the WAN device and the connection to a device nested inside it, so a
// client has to go down the device lists to find both services.
std::string description(const std::string& friendlyName, const std::string& connectionService)
{
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
           "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
           "</deviceType><friendlyName>" +
           friendlyName +
           "</friendlyName><manufacturer>Tarnivelo</manufacturer><modelName>Ensaio</modelName>"
           "<UDN>uuid:8c1f3a52-0000-4000-8000-000000000001</UDN><deviceList><device><deviceType>"
           "urn:schemas-upnp-org:device:WANDevice:1</deviceType><friendlyName>WAN Device</friendlyName>"
           "<UDN>uuid:8c1f3a52-0000-4000-8000-000000000002</UDN><serviceList>" +
           service(kCountersService, "WANCommonIFC1", kCountersControl) +
           "</serviceList><deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1"
           "</deviceType><friendlyName>WAN Connection Device</friendlyName>"
           "<UDN>uuid:8c1f3a52-0000-4000-8000-000000000003</UDN><serviceList>" +
           service(connectionService, "WANConn1", kConnectionControl) +
           "</serviceList></device></deviceList></device></deviceList></device></root>\r\n";
}

// The action a SOAP request names: the part of its SOAPAction header after '#', without the quotes.
std::string actionOf(const httplib::Request& request)
{
    // A quoted header ending in #GetTotalBytesSent gives GetTotalBytesSent. A missing header, or
    // one without '#', gives an empty name, which serve handles like any other action it looks up.
    std::string header = request.get_header_value("SOAPAction");
    header.erase(std::remove(header.begin(), header.end(), '"'), header.end());
    const std::size_t hash = header.find('#');
    return hash == std::string::npos ? std::string() : header.substr(hash + 1);
}

} // namespace

// Members are initialised in the order the class declares them, so the service and the friendly
// name are ready when the description is built from them.
FakeRouter::FakeRouter(bool ppp)
    : m_connectionService(ppp ? "urn:schemas-upnp-org:service:WANPPPConnection:1"
                              : "urn:schemas-upnp-org:service:WANIPConnection:1"),
      m_friendlyName("Router de ensaio"), m_description(description(m_friendlyName, m_connectionService))
{
    m_server.Get("/rootDesc.xml", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        response.set_content(m_description, "text/xml");
    });
    // One handler serves both control addresses: the action name alone picks the reply, not the
    // address it was sent to.
    const auto control = [this](const httplib::Request& request, httplib::Response& response) {
        serve(actionOf(request), response);
    };
    m_server.Post(kConnectionControl, control);
    m_server.Post(kCountersControl, control);
    // The system picks a free port, so several fakes can run side by side. Binding comes before
    // the thread starts, so the port is known when the constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Bound already, so connections wait in the backlog; the wait only keeps the destructor from racing the start.
    while (!m_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeRouter::~FakeRouter()
{
    // The order matters: a held answer would keep its server thread busy, so it is let go first;
    // stop() then makes the listening call return, and without that join() would wait forever.
    release();
    m_server.stop();
    m_thread.join();
}

QString FakeRouter::descriptionUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(m_port);
}

void FakeRouter::describe(std::string description)
{
    std::lock_guard lock(m_mutex);
    m_description = std::move(description);
}

void FakeRouter::answer(const std::string& action, Reply reply)
{
    std::lock_guard lock(m_mutex);
    if (reply.held) {
        // One pair of flags serves the whole router, not one per action. Both are reset so that
        // waitUntilHolding waits for this new answer and is not satisfied by an earlier one.
        m_released = false;
        m_holding = false;
    }
    m_replies[action] = std::move(reply);
}

// The byte counts go out as full 64-bit decimals, so a test can go past 4294967295, the largest
// 32-bit value.
void FakeRouter::report(const std::string& status, quint32 uptime, quint64 received, quint64 sent)
{
    answer("GetStatusInfo", {200, envelope("GetStatusInfo", {{"NewConnectionStatus", status},
                                                             {"NewLastConnectionError", "ERROR_NONE"},
                                                             {"NewUptime", std::to_string(uptime)}})});
    answer("GetTotalBytesReceived",
           {200, envelope("GetTotalBytesReceived", {{"NewTotalBytesReceived", std::to_string(received)}})});
    answer("GetTotalBytesSent", {200, envelope("GetTotalBytesSent", {{"NewTotalBytesSent", std::to_string(sent)}})});
    answer("GetExternalIPAddress",
           {200, envelope("GetExternalIPAddress", {{"NewExternalIPAddress", "198.51.100.23"}})});
}

void FakeRouter::waitUntilHolding()
{
    std::unique_lock lock(m_mutex);
    // The condition is checked before sleeping, so a hold that began before this call is noticed
    // at once.
    m_changed.wait(lock, [this] { return m_holding; });
}

void FakeRouter::release()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a waiting thread cannot check the flag, miss the change and then
        // sleep through the notification.
        m_released = true;
    }
    m_changed.notify_all();
}

std::string FakeRouter::serviceOf(const std::string& action) const
{
    // rfind with position 0 tests for a prefix: GetTotalBytesReceived belongs to the counters,
    // GetStatusInfo to the connection.
    return action.rfind("GetTotalBytes", 0) == 0 || action.rfind("GetTotalPackets", 0) == 0 ? kCountersService
                                                                                            : m_connectionService;
}

std::string FakeRouter::envelope(const std::string& action, const Values& values) const
{
    std::string body = "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       action + "Response xmlns:u=\"" + serviceOf(action) + "\">";
    // Values go in as they are, in the order given, so a caller must escape characters such as &
    // itself if the XML is to be well formed.
    for (const auto& [name, value] : values) {
        body += "<" + name + ">" + value + "</" + name + ">";
    }
    return body + "</u:" + action + "Response></s:Body></s:Envelope>\r\n";
}

// The code is the one part that varies; the description text stays the same whatever the code.
std::string FakeRouter::Fault(int code)
{
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault><faultcode>s:Client"
           "</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
           "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           std::to_string(code) +
           "</errorCode><errorDescription>Invalid Action</errorDescription></UPnPError></detail></s:Fault></s:Body>"
           "</s:Envelope>\r\n";
}

void FakeRouter::serve(const std::string& action, httplib::Response& response)
{
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_replies.find(action);
        if (found == m_replies.end()) {
            response.status = 500;
            response.set_content(Fault(401), "text/xml");
            return;
        }
        // Copied under the lock and sent without it, so a later answer() does not touch a reply
        // already on its way.
        reply = found->second;
    }
    response.status = reply.status;
    if (reply.held) {
        // The library calls the provider after serve has returned, so the body is shared with the
        // lambda instead of being left in a local.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        response.set_chunked_content_provider("text/xml", [this, body](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(m_mutex);
            // The library calls this again and again until done(). After release(), the next call
            // sends the whole body and ends the answer.
            if (m_released) {
                sink.write(body->data(), body->size());
                sink.done();
                return true;
            }
            m_holding = true;
            m_changed.notify_all();
            // A blank a second: the library waits seconds for each piece of an answer, and gets one in time.
            m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_released; });
            // Writing may block on a slow client, and release() needs this mutex, so it is given
            // up first.
            lock.unlock();
            return sink.write(" ", 1);
        });
        return;
    }
    if (reply.filler == 0) {
        response.set_content(reply.body, "text/xml");
        return;
    }
    const std::size_t filler = reply.filler;
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // The full length is given up front and the library asks by offset. With a filler of 100000,
    // offset 0 sends 65536 blanks, offset 65536 sends the other 34464, and offset 100000 begins
    // the body.
    response.set_content_provider(
        filler + body->size(), "text/xml", [filler, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < filler) {
                const std::string blanks(std::min(kPiece, filler - offset), ' ');
                return sink.write(blanks.data(), blanks.size());
            }
            // The offset counts the blanks too, so taking them off gives the position within the
            // body; this also works when an earlier call got through only part of it.
            return sink.write(body->data() + (offset - filler), body->size() - (offset - filler));
        });
}

} // namespace tarnivelo::sourcestest

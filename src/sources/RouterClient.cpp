#include "sources/RouterClient.h"

#include <QList>
#include <QXmlStreamReader>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpreplyparse.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace tarnivelo::sources {

namespace {

// The first <friendlyName> of a description is its root device's: the router itself, not one of its parts.
QString friendlyName(const QByteArray& description)
{
    QXmlStreamReader xml(description);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("friendlyName")) {
            return xml.readElementText().simplified();
        }
    }
    return {};
}

// A figure as the router wrote it: decimal digits and nothing else, within `max`. Anything else (a sign, a
// trailing unit, a figure beyond the counter's width) is no figure at all: read leniently, "12abc" would be 12 and
// "-1" the largest counter there is, and the line would be counted by what the router never said.
std::optional<quint64> parseFigure(const QByteArray& digits, quint64 max)
{
    if (digits.isEmpty() || digits.size() > 20 ||
        !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 10);
    return ok && value <= max ? std::optional<quint64>(value) : std::nullopt;
}

// The states a line's connection can be in, as UPnP names them; a router that says something else has not said
// whether its line is up.
bool knownStatus(const QByteArray& status)
{
    static const char* const kStatuses[] = {"Unconfigured",      "Connecting",    "Connected",
                                            "PendingDisconnect", "Disconnecting", "Disconnected"};
    return std::any_of(std::cbegin(kStatuses), std::cend(kStatuses),
                       [&status](const char* known) { return status == known; });
}

// Asks `action` of a service and reads the values named in `wanted`; none when the router sent no answer, answered
// with a fault, or left out a value. The library reads the answer whatever the HTTP status, so a fault is told by
// its error code alone.
std::optional<QList<QByteArray>> command(const char* controlUrl, const char* service, const char* action,
                                         std::initializer_list<const char*> wanted)
{
    int size = 0;
    char* answer = simpleUPnPcommand(-1, controlUrl, service, action, nullptr, &size);
    if (answer == nullptr) {
        return std::nullopt;
    }
    NameValueParserData parsed{};
    ParseNameValue(answer, size, &parsed);
    std::optional<QList<QByteArray>> values;
    if (GetValueFromNameValueList(&parsed, "errorCode") == nullptr) {
        values.emplace();
        for (const char* name : wanted) {
            const char* value = GetValueFromNameValueList(&parsed, name);
            if (value == nullptr) {
                values.reset();
                break;
            }
            values->append(QByteArray(value));
        }
    }
    ClearNameValueList(&parsed);
    std::free(answer);
    return values;
}

} // namespace

struct RouterClient::Urls {
    UPNPUrls urls{};
    IGDdatas data{};
    ~Urls() { FreeUPNPUrls(&urls); }
};

RouterClient::RouterClient() = default;
RouterClient::~RouterClient() = default;

QStringList RouterClient::Discover(int delayMs)
{
    int error = 0;
    UPNPDev* devices = upnpDiscover(delayMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    QStringList found;
    for (const UPNPDev* device = devices; device != nullptr; device = device->pNext) {
        const QString url = QString::fromUtf8(device->descURL);
        if (QByteArray(device->st).contains("InternetGatewayDevice") && !found.contains(url)) {
            found << url;
        }
    }
    freeUPNPDevlist(devices);
    return found;
}

QList<RouterFound> RouterClient::FindRouters(int delayMs)
{
    QList<RouterFound> found;
    for (const QString& url : Discover(delayMs)) {
        // An answer whose description cannot be read, or is no Internet gateway's, could not be followed either.
        RouterClient client;
        if (client.open(url)) {
            found.append({url, client.name()});
        }
    }
    return found;
}

void RouterClient::close()
{
    m_urls.reset();
    m_name.clear();
}

bool RouterClient::open(const QString& descriptionUrl)
{
    close();
    auto urls = std::make_unique<Urls>();
    char lanAddress[64] = {};
    const QByteArray url = descriptionUrl.toUtf8();
    // The library makes control addresses even of a description that names no service: a gateway is one that
    // names its line's connection and its counters.
    if (UPNP_GetIGDFromUrl(url.constData(), &urls->urls, &urls->data, lanAddress, sizeof lanAddress) == 0 ||
        urls->urls.controlURL == nullptr || urls->urls.controlURL_CIF == nullptr ||
        urls->data.first.servicetype[0] == '\0' || urls->data.CIF.servicetype[0] == '\0') {
        return false;
    }
    int size = 0;
    int status = 0;
    char* description = static_cast<char*>(miniwget(url.constData(), &size, 0, &status));
    if (description != nullptr) {
        m_name = friendlyName(QByteArray(description, size));
        std::free(description);
    }
    const QByteArray line(urls->data.first.servicetype);
    const QString kind = line.contains("WANPPPConnection")  ? QStringLiteral("PPPoE")
                         : line.contains("WANIPConnection") ? QStringLiteral("IP")
                                                            : QString();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("Router");
    }
    if (!kind.isEmpty()) {
        m_name += QStringLiteral(" (%1)").arg(kind);
    }
    m_urls = std::move(urls);
    return true;
}

std::optional<quint64> RouterClient::counter(const char* action, const char* value)
{
    const std::optional<QList<QByteArray>> answer =
        command(m_urls->urls.controlURL_CIF, m_urls->data.CIF.servicetype, action, {value});
    return answer ? parseFigure(answer->at(0), std::numeric_limits<quint64>::max()) : std::nullopt;
}

std::optional<rules::RouterReport> RouterClient::ask()
{
    if (!m_urls) {
        return std::nullopt;
    }
    // Asked directly rather than through the library's own question, which reads any uptime it is given ("12abc"
    // as 12, "-1" as the largest) and the counters cut to 32 bits.
    const std::optional<QList<QByteArray>> status = command(m_urls->urls.controlURL, m_urls->data.first.servicetype,
                                                            "GetStatusInfo", {"NewConnectionStatus", "NewUptime"});
    if (!status || !knownStatus(status->at(0))) {
        return std::nullopt;
    }
    const std::optional<quint64> uptime = parseFigure(status->at(1), std::numeric_limits<quint32>::max());
    if (!uptime) {
        return std::nullopt;
    }
    const std::optional<quint64> received = counter("GetTotalBytesReceived", "NewTotalBytesReceived");
    const std::optional<quint64> sent = counter("GetTotalBytesSent", "NewTotalBytesSent");
    if (!received || !sent) {
        return std::nullopt;
    }
    return rules::RouterReport{status->at(0) == "Connected", static_cast<quint32>(*uptime), *received, *sent};
}

QString RouterClient::externalAddress()
{
    if (!m_urls) {
        return {};
    }
    // Only an address as such: the library would cut a longer text to 15 characters and hand it on.
    const std::optional<QList<QByteArray>> answer = command(m_urls->urls.controlURL, m_urls->data.first.servicetype,
                                                            "GetExternalIPAddress", {"NewExternalIPAddress"});
    const QByteArray address = answer ? answer->at(0).trimmed() : QByteArray();
    in_addr parsed{};
    return inet_pton(AF_INET, address.constData(), &parsed) == 1 ? QString::fromLatin1(address) : QString();
}

} // namespace tarnivelo::sources

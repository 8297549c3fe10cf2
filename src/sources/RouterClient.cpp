#include "sources/RouterClient.h"

#include <QXmlStreamReader>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnpreplyparse.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// A counter as the router wrote it: decimal digits and nothing else, within 64 bits.
std::optional<quint64> parseCounter(const char* text)
{
    const QByteArray digits(text != nullptr ? text : "");
    if (digits.isEmpty() || digits.size() > 20 ||
        !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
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
    if (UPNP_GetIGDFromUrl(url.constData(), &urls->urls, &urls->data, lanAddress, sizeof lanAddress) == 0 ||
        urls->urls.controlURL == nullptr || urls->urls.controlURL_CIF == nullptr) {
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
    int size = 0;
    char* answer =
        simpleUPnPcommand(-1, m_urls->urls.controlURL_CIF, m_urls->data.CIF.servicetype, action, nullptr, &size);
    if (answer == nullptr) {
        return std::nullopt;
    }
    NameValueParserData parsed{};
    ParseNameValue(answer, size, &parsed);
    const std::optional<quint64> count = parseCounter(GetValueFromNameValueList(&parsed, value));
    ClearNameValueList(&parsed);
    std::free(answer);
    return count;
}

std::optional<rules::RouterReport> RouterClient::ask()
{
    if (!m_urls) {
        return std::nullopt;
    }
    char status[64] = {};
    char lastError[64] = {};
    unsigned int uptime = 0;
    if (UPNP_GetStatusInfo(m_urls->urls.controlURL, m_urls->data.first.servicetype, status, &uptime, lastError) !=
        UPNPCOMMAND_SUCCESS) {
        return std::nullopt;
    }
    // The library cuts the counters to 32 bits; asked directly, they come as the router has them.
    const std::optional<quint64> received = counter("GetTotalBytesReceived", "NewTotalBytesReceived");
    const std::optional<quint64> sent = counter("GetTotalBytesSent", "NewTotalBytesSent");
    if (!received || !sent) {
        return std::nullopt;
    }
    return rules::RouterReport{std::strcmp(status, "Connected") == 0, uptime, *received, *sent};
}

QString RouterClient::externalAddress()
{
    if (!m_urls) {
        return {};
    }
    char address[64] = {};
    if (UPNP_GetExternalIPAddress(m_urls->urls.controlURL, m_urls->data.first.servicetype, address) !=
        UPNPCOMMAND_SUCCESS) {
        return {};
    }
    return QString::fromLatin1(address).trimmed();
}

} // namespace tarnivelo::sources

#include "sources/CaptureAdapters.h"

#include "sources/Pcap.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace tarnivelo::sources {

namespace {

QString TrimmedName(const char* text)
{
    if (text == nullptr) {
        return {};
    }
    const QString value = QString::fromUtf8(text);
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value[begin].unicode() <= u' ') {
        ++begin;
    }
    while (end > begin && value[end - 1].unicode() <= u' ') {
        --end;
    }
    return value.sliced(begin, end - begin);
}

} // namespace

bool IsPseudoDevice(const QString& name)
{
    return name == u"any" || name == u"nflog" || name == u"nfqueue" || name.startsWith(u"dbus-") ||
           name.startsWith(u"usbmon") || name.startsWith(u"bluetooth");
}

void ListAdapters(tadapters& list)
{
    if (const auto library = CaptureLibrary()) {
        ListAdapters(list, *library);
    } else {
        list.clear();
    }
}

void ListAdapters(tadapters& list, const Pcap& library)
{
    list.clear();
    pcap_if_t* devices = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    if (library.findalldevs(&devices, error) != 0) {
        return;
    }
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next) {
        const QString name = TrimmedName(device->name);
        if (IsPseudoDevice(name)) {
            continue;
        }
        QString description = TrimmedName(device->description);
        if (description.isEmpty()) {
            description = name;
        }
        list.push_back({name, description});
    }
    library.freealldevs(devices);
}

QString AdapterDescription(const QString& name, const tadapters& list)
{
    for (const tadapter& entry : list) {
        if (entry.name == name) {
            return entry.description;
        }
    }
    return {};
}

quint32 AdapterAddress(const QString& name)
{
    // The capture library builds its device addresses from this same list, in this order; asking the system
    // directly spares the library's probing of every device.
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return 0;
    }
    const QByteArray wanted = name.toUtf8();
    quint32 result = 0;
    for (const ifaddrs* entry = interfaces; entry != nullptr && result == 0; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || wanted != entry->ifa_name || entry->ifa_addr == nullptr ||
            entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        in_addr address{};
        std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, sizeof address);
        result = ntohl(address.s_addr);
    }
    freeifaddrs(interfaces);
    return result;
}

} // namespace tarnivelo::sources

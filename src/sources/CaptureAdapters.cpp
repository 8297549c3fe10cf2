/*
 * Builds the adapter list from the capture library's linked device list and looks descriptions up
 * in it by name. The texts are copied into trimmed strings before the library's list is freed. A
 * failed listing leaves the list empty rather than stale.
 */
#include "sources/CaptureAdapters.h"

#include "sources/Pcap.h"

namespace tarnivelo::sources {

namespace {

QString TrimmedName(const char* text)
{
    // A device without a description has a null pointer here; the empty result makes ListAdapters
    // fall back on the name.
    if (text == nullptr) {
        return {};
    }
    const QString value = QString::fromUtf8(text);
    qsizetype begin = 0;
    qsizetype end = value.size();
    // Control characters go as well as spaces. Text of blanks alone ends with begin equal to end
    // and gives an empty string.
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

} // namespace tarnivelo::sources

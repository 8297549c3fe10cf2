#pragma once

#include <QString>
#include <QStringList>

// Only the types and prototypes come from here: the program links nothing of libpcap and resolves every entry
// point at run time, so it runs without the library (capture mode then does nothing).
#include <pcap/pcap.h>

#include <memory>

namespace tarnivelo::sources {

// The capture library loaded at run time and its entry points. Whoever holds the table keeps the library
// loaded, so a capture thread is never left with entry points that were unloaded under it.
class Pcap {
public:
    // The libpcap names to try, in order.
    static const QStringList& DefaultLibraryNames();

    // The first of names that loads, with every entry point of the table present; null otherwise.
    static std::shared_ptr<const Pcap> Load(const QStringList& names);

    ~Pcap();
    Pcap(const Pcap&) = delete;
    Pcap& operator=(const Pcap&) = delete;

    decltype(&::pcap_findalldevs) findalldevs = nullptr;
    decltype(&::pcap_freealldevs) freealldevs = nullptr;
    decltype(&::pcap_create) create = nullptr;
    decltype(&::pcap_set_snaplen) set_snaplen = nullptr;
    decltype(&::pcap_set_promisc) set_promisc = nullptr;
    decltype(&::pcap_set_timeout) set_timeout = nullptr;
    decltype(&::pcap_set_buffer_size) set_buffer_size = nullptr;
    decltype(&::pcap_activate) activate = nullptr;
    decltype(&::pcap_statustostr) statustostr = nullptr;
    decltype(&::pcap_stats) stats = nullptr;
    decltype(&::pcap_dispatch) dispatch = nullptr;
    decltype(&::pcap_open_offline) open_offline = nullptr;
    decltype(&::pcap_close) close = nullptr;
    decltype(&::pcap_loop) loop = nullptr;
    decltype(&::pcap_next_ex) next_ex = nullptr;
    decltype(&::pcap_lookupnet) lookupnet = nullptr;
    decltype(&::pcap_compile) compile = nullptr;
    decltype(&::pcap_setfilter) setfilter = nullptr;
    decltype(&::pcap_freecode) freecode = nullptr;
    decltype(&::pcap_geterr) geterr = nullptr;
    decltype(&::pcap_dump_open) dump_open = nullptr;
    decltype(&::pcap_dump) dump = nullptr;
    decltype(&::pcap_dump_close) dump_close = nullptr;
    decltype(&::pcap_sendpacket) sendpacket = nullptr;
    decltype(&::pcap_setnonblock) setnonblock = nullptr;
    decltype(&::pcap_get_selectable_fd) get_selectable_fd = nullptr;
    decltype(&::pcap_datalink) datalink = nullptr;

    QString libraryName() const { return m_libraryName; }

private:
    Pcap() = default;
    void* m_handle = nullptr;
    QString m_libraryName;
};

// The program's table. LoadCaptureLibrary is true when the library is loaded and complete (at once when it
// already is); UnloadCaptureLibrary lets it go (holders of the table keep it until they let go too).
bool LoadCaptureLibrary();
bool LoadCaptureLibrary(const QStringList& names);
void UnloadCaptureLibrary();
// The loaded table, or null.
std::shared_ptr<const Pcap> CaptureLibrary();

} // namespace tarnivelo::sources

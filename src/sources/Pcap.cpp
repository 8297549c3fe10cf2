#include "sources/Pcap.h"

#include <dlfcn.h>

#include <mutex>

namespace tarnivelo::sources {

namespace {

std::mutex g_tableLock;
std::shared_ptr<const Pcap> g_table;

template <typename F> bool Resolve(void* handle, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    return target != nullptr;
}

} // namespace

const QStringList& Pcap::DefaultLibraryNames()
{
    // Debian ships the library under its old soname.
    static const QStringList names{QStringLiteral("libpcap.so.1"), QStringLiteral("libpcap.so.0.8")};
    return names;
}

std::shared_ptr<const Pcap> Pcap::Load(const QStringList& names)
{
    for (const QString& name : names) {
        void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            continue;
        }
        std::shared_ptr<Pcap> table(new Pcap);
        table->m_handle = handle;
        table->m_libraryName = name;
        const bool complete =
            Resolve(handle, "pcap_findalldevs", table->findalldevs) &
            Resolve(handle, "pcap_freealldevs", table->freealldevs) &
            Resolve(handle, "pcap_open_live", table->open_live) &
            Resolve(handle, "pcap_open_offline", table->open_offline) & Resolve(handle, "pcap_close", table->close) &
            Resolve(handle, "pcap_loop", table->loop) & Resolve(handle, "pcap_next_ex", table->next_ex) &
            Resolve(handle, "pcap_lookupnet", table->lookupnet) & Resolve(handle, "pcap_compile", table->compile) &
            Resolve(handle, "pcap_setfilter", table->setfilter) & Resolve(handle, "pcap_geterr", table->geterr) &
            Resolve(handle, "pcap_dump_open", table->dump_open) & Resolve(handle, "pcap_dump", table->dump) &
            Resolve(handle, "pcap_dump_close", table->dump_close) &
            Resolve(handle, "pcap_sendpacket", table->sendpacket) &
            Resolve(handle, "pcap_setnonblock", table->setnonblock) &
            Resolve(handle, "pcap_get_selectable_fd", table->get_selectable_fd) &
            Resolve(handle, "pcap_datalink", table->datalink);
        if (complete) {
            return table;
        }
        // An incomplete library is not the capture library we know; the next name may still be.
    }
    return nullptr;
}

Pcap::~Pcap()
{
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

bool LoadCaptureLibrary()
{
    return LoadCaptureLibrary(Pcap::DefaultLibraryNames());
}

bool LoadCaptureLibrary(const QStringList& names)
{
    std::lock_guard lock(g_tableLock);
    if (g_table) {
        return true;
    }
    g_table = Pcap::Load(names);
    return g_table != nullptr;
}

void UnloadCaptureLibrary()
{
    std::shared_ptr<const Pcap> released;
    {
        std::lock_guard lock(g_tableLock);
        released.swap(g_table);
    }
}

std::shared_ptr<const Pcap> CaptureLibrary()
{
    std::lock_guard lock(g_tableLock);
    return g_table;
}

} // namespace tarnivelo::sources

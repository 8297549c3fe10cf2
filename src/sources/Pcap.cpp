/*
 * Binds the capture library at run time through dlopen and dlsym. Load fills a table of function
 * pointers from the first library name that offers every symbol asked for. LoadCaptureLibrary
 * keeps one such table for the process behind a mutex, and CaptureLibrary hands out shared
 * ownership of it. The table owns the library handle, so the library is closed only when the last
 * holder lets go.
 */
#include "sources/Pcap.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace tarnivelo::sources {

namespace {

std::mutex g_tableLock;
std::shared_ptr<const Pcap> g_table;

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
        // RTLD_NOW makes a library with unresolvable functions fail here, not at a later call.
        void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            continue;
        }
        std::shared_ptr<Pcap> table(new Pcap);
        // From here the destructor closes the handle, also when an incomplete table is dropped at
        // the end of this pass.
        table->m_handle = handle;
        table->m_libraryName = name;
        bool complete = true;
        // The cast takes its type from the member passed in. One missing symbol leaves complete
        // false for good, though the remaining lookups still run.
        const auto resolve = [&](const char* symbol, auto& target) {
            target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(dlsym(handle, symbol));
            complete = complete && target != nullptr;
        };
        resolve("pcap_findalldevs", table->findalldevs);
        resolve("pcap_freealldevs", table->freealldevs);
        resolve("pcap_create", table->create);
        resolve("pcap_set_snaplen", table->set_snaplen);
        resolve("pcap_set_promisc", table->set_promisc);
        resolve("pcap_set_timeout", table->set_timeout);
        resolve("pcap_set_buffer_size", table->set_buffer_size);
        resolve("pcap_activate", table->activate);
        resolve("pcap_statustostr", table->statustostr);
        resolve("pcap_stats", table->stats);
        resolve("pcap_dispatch", table->dispatch);
        resolve("pcap_open_offline", table->open_offline);
        resolve("pcap_close", table->close);
        resolve("pcap_loop", table->loop);
        resolve("pcap_next_ex", table->next_ex);
        resolve("pcap_lookupnet", table->lookupnet);
        resolve("pcap_compile", table->compile);
        resolve("pcap_setfilter", table->setfilter);
        resolve("pcap_freecode", table->freecode);
        resolve("pcap_geterr", table->geterr);
        resolve("pcap_dump_open", table->dump_open);
        resolve("pcap_dump", table->dump);
        resolve("pcap_dump_close", table->dump_close);
        resolve("pcap_sendpacket", table->sendpacket);
        resolve("pcap_setnonblock", table->setnonblock);
        resolve("pcap_get_selectable_fd", table->get_selectable_fd);
        resolve("pcap_datalink", table->datalink);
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
    // A loaded table stays, whatever names are given now; after a failed load the pointer is null
    // and the next call tries again.
    if (g_table) {
        return true;
    }
    g_table = Pcap::Load(names);
    return g_table != nullptr;
}

void UnloadCaptureLibrary()
{
    // Declared outside the locked block, so that if this is the last reference, dlclose runs after
    // the mutex is released.
    std::shared_ptr<const Pcap> released;
    {
        std::lock_guard lock(g_tableLock);
        released.swap(g_table);
    }
}

std::shared_ptr<const Pcap> CaptureLibrary()
{
    // The copy is made under the lock; it keeps the function pointers valid for the caller even
    // after UnloadCaptureLibrary.
    std::lock_guard lock(g_tableLock);
    return g_table;
}

} // namespace tarnivelo::sources

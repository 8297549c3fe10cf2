/*
 * Keeps one adapter list behind a mutex. A rebuild lists the adapters before it takes the lock, so
 * readers wait only for the swap; the replaced list is freed after unlocking, since locals are
 * destroyed in reverse order.
 */
#include "sources/SharedAdapterList.h"

namespace tarnivelo::sources {

void SharedAdapterList::Rebuild()
{
    tadapters fresh;
    ListAdapters(fresh);
    std::lock_guard lock(m_lock);
    m_list.swap(fresh);
}

void SharedAdapterList::Rebuild(const Pcap& library)
{
    tadapters fresh;
    ListAdapters(fresh, library);
    std::lock_guard lock(m_lock);
    m_list.swap(fresh);
}

void SharedAdapterList::Clear()
{
    tadapters old;
    std::lock_guard lock(m_lock);
    m_list.swap(old);
}

tadapters SharedAdapterList::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_list;
}

QString SharedAdapterList::Description(const QString& name) const
{
    std::lock_guard lock(m_lock);
    return AdapterDescription(name, m_list);
}

} // namespace tarnivelo::sources

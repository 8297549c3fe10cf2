#pragma once

#include "sources/CaptureAdapters.h"

#include <mutex>

namespace tarnivelo::sources {

// The program-wide adapter list. The capture thread rebuilds it after each open of its adapter while the main
// thread reads it, so every rebuild makes a fresh list and swaps it in under the one lock.
class SharedAdapterList {
public:
    // ListAdapters through the loaded library (or library, when given); a failing list leaves an empty one.
    void Rebuild();
    void Rebuild(const Pcap& library);
    void Clear();
    tadapters Snapshot() const;
    QString Description(const QString& name) const;

private:
    mutable std::mutex m_lock;
    tadapters m_list;
};

} // namespace tarnivelo::sources

#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/Application.h"
#include "sources/ApplicationNames.h"

#include <QtGlobal>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnivelo::sources {

// Reads the applications' TCP bytes on the counted link once a second, on a thread of its own, and keeps them
// until the tick takes them: a read walks the kernel's whole connection table, which the tick does not wait for.
class ApplicationWatch {
public:
    struct Usage {
        Application application;
        quint64 download = 0;
        quint64 upload = 0;
    };

    // The thread starts at once and reads the sockets of the caller's network namespace.
    explicit ApplicationWatch(ApplicationNames names = ApplicationNames());
    ~ApplicationWatch();
    ApplicationWatch(const ApplicationWatch&) = delete;
    ApplicationWatch& operator=(const ApplicationWatch&) = delete;

    // The counted link's addresses, as the tick last saw them; none counts nothing.
    void SetLink(const AdapterAddresses& link);
    // What each application used since the last call, in no order. The bytes of sockets whose application is not
    // known (a connection that lived between two reads, a cgroup gone before it was named) are left out: they stay
    // with the link's other traffic.
    std::vector<Usage> Take();

private:
    void run();

    ApplicationNames m_names;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    AdapterAddresses m_link;
    std::map<QString, Usage> m_pending; // by application key
    std::thread m_thread;
};

} // namespace tarnivelo::sources

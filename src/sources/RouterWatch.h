#pragma once

#include "sources/RouterFeed.h"

#include <QString>

#include <memory>

namespace tarnivelo::sources {

// Asks the household's router about its line once a second, on a thread of its own, and keeps the last answer
// for the tick to take: the router may take seconds to answer, or never answer, and the tick never waits for it.
class RouterWatch : public RouterFeed {
public:
    // `router` is "auto", for the gateway that answers a search on the local network, or the address of a
    // router's description. The thread starts at once, in the network namespace of the caller.
    explicit RouterWatch(QString router);
    // Returns at once. A question in progress is left to end on its own: a router that sends its answer a little
    // at a time keeps the library reading for as long as it likes, and the monitor replaces its watch on its own
    // thread, the tick's.
    ~RouterWatch() override;
    RouterWatch(const RouterWatch&) = delete;
    RouterWatch& operator=(const RouterWatch&) = delete;

    const QString& router() const { return m_router; }
    Answer Latest() const override;

private:
    // What the watch and its thread share; the thread keeps it for as long as it runs, which may be after the
    // watch is gone.
    struct Shared;
    static void Run(const QString& router, const std::shared_ptr<Shared>& shared);

    const QString m_router;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarnivelo::sources

#pragma once

#include "rules/Settings.h"
#include "rules/TrafficCounters.h"
#include "sources/CaptureFeed.h"
#include "sources/InterfaceTable.h"
#include "sources/InternetRoute.h"
#include "sources/NetworkDirectory.h"
#include "sources/PppLink.h"
#include "sources/RouterFeed.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarnivelo::sources {

// The monitor's one view of its traffic source, whatever the mode the options choose (adapter when placa is
// set, else capture when adapter is set, else dial-up).
//
// Once per tick the monitor calls Query(), then asks the three Boolean questions, which answer from what
// Query() saw. The dial-up queries run in every mode and count in the answers of every mode:
//  - SourcePresent: a dial-up connection in dial-up mode; in any mode the placa interface is listed or the
//    capture is up.
//  - SourceCounting: the dial-up state is 5 or 8192, or the placa interface is listed, or the capture is up.
//  - SourceUp: as SourceCounting with the dial-up state 8192 alone.
// So a dial-up link that is up makes SourceCounting and SourceUp true in the other modes too; the monitor only
// asks them once SourcePresent is true.
//
// The watched link (the placa interface, or with placa "*" the link carrying the Internet) counts only while it
// can carry traffic: up and with its carrier. A Wi-Fi that is off, or a cable pulled, ends the connection as the
// interface vanishing does. With limitadas, and a network manager to ask, only a metered link counts. The
// connection is named after its network where the network manager knows it, and a connection is bound to its
// link and network: another link, or another network on the same link, is another connection (SourceMoved).
//
// The interface table is read once per Query(), and only for the PPP links and the watched interface;
// ResetSource() and the first ReadSource() after a Query() use that same reading, so a tick costs two small
// requests to the kernel (and one address read while a dial-up link is up).
class TrafficSource {
public:
    // Reads the kernel's table. The options are read at every call, so changes to them take effect at once.
    explicit TrafficSource(const rules::Options& options, CaptureFeed* capture = nullptr);
    // Reads the given table, which must outlive this object.
    TrafficSource(const rules::Options& options, CaptureFeed* capture, InterfaceTable& table);

    // The capture thread is replaced when the user picks another adapter; null when there is none.
    void SetCaptureFeed(CaptureFeed* capture) { m_capture = capture; }
    // The household router's watch in router mode; null when there is none. `monotonicMs` tells how long the
    // router has been silent; none for the system's monotonic clock.
    void SetRouterFeed(const RouterFeed* router, std::function<qint64()> monotonicMs = {});
    // Where the link carrying the Internet is learnt; null (the default) for the kernel's routes, listened to
    // from the first tick that follows the Internet.
    void SetInternetRoute(InternetRoute* route) { m_route = route; }
    // Where networks' names and metered flags come from; null for none.
    void SetNetworks(const NetworkDirectory* networks) { m_networks = networks; }

    void Query();

    bool SourcePresent() const;
    bool SourceCounting() const;
    bool SourceUp() const;
    QString SourceName() const;
    // The line's public address as the source knows it: the router's, in router mode, when it gave one; empty
    // otherwise, and the address watch's lookups tell it.
    QString SourcePublicAddress() const;
    // The source's cumulative counts now: in dial-up and adapter modes only download and upload.
    rules::TrafficCounters ReadSource();
    // At the start of a connection: the dial-up counts restart at 0; the other modes' readings are untouched.
    // The connection is bound to the watched link and its network.
    void ResetSource();
    // The connection's link, or its network, is not the one watched now: the Internet moved to another link, or
    // the Wi-Fi roamed to another network. The connection ends and a new one starts.
    bool SourceMoved() const;
    // A link that could carry traffic but is not counted because it is not metered (limitadas): its name, for
    // the idle hint; empty otherwise.
    QString UncountedLink() const { return m_uncounted; }
    // The interface carrying the Internet now, empty when none.
    QString InternetInterface();

    // The dial-up side as the last Query() saw it, for the steps of the monitor that concern dial-up alone.
    const DialConnection& ActiveDialConnection() const { return m_dial; }
    int DialState() const { return m_dialState; }
    QString EntryPhoneNumber() const { return m_ppp.EntryPhoneNumber(m_dial.name); }
    PppLink& DialUp() { return m_ppp; }

private:
    // The link the options watch, as the kernel names it now: the placa interface, the link carrying the
    // Internet, or the captured adapter.
    struct Watched {
        int index = 0;
        QString name;
    };
    std::optional<Watched> watchedLink();
    std::optional<InterfaceRows> readTick();
    InterfaceRows takeRows(bool consume);
    InternetRoute& route();
    // The watched link's row in the tick's table; null when it is absent.
    const InterfaceRow* watchedRow() const;
    QString networkName() const;
    void followRouter();

    const rules::Options& m_options;
    CaptureFeed* m_capture;
    std::unique_ptr<InterfaceTable> m_ownTable;
    InterfaceTable& m_table;
    PppLink m_ppp;
    InternetRoute* m_route = nullptr;
    std::unique_ptr<InternetRoute> m_ownRoute;
    const NetworkDirectory* m_networks = nullptr;

    std::optional<InterfaceRows> m_rows; // the table as the last Query() read it, until a reading uses it
    DialConnection m_dial;
    int m_dialState = PppLink::StateDisconnected;
    bool m_adapterPresent = false;
    bool m_captureUp = false;
    std::optional<InternetLink> m_internet; // the link carrying the Internet as the last table read found it
    std::optional<Watched> m_watched;       // as the last Query() found it
    std::optional<NetworkView> m_network;   // the watched link's network, where the network manager knows it
    QString m_uncounted;
    // Router mode: the line as its router's reports tell it, and its counters added up across their wraps.
    const RouterFeed* m_router = nullptr;
    std::function<qint64()> m_monotonicMs;
    rules::RouterLine m_routerLine;
    quint64 m_routerSequence = 0;
    RouterFeed::Answer m_routerAnswer;
    rules::TrafficCounters m_routerCounts;
    bool m_routerRestarted = false;
    std::optional<Watched> m_bound; // the connection's link, since ResetSource()
    QString m_boundNetwork;         // its network's name where the network manager knew it
};

} // namespace tarnivelo::sources

#include "sources/TrafficSource.h"

#include "sources/Adapters.h"
#include "sources/KernelInterfaceTable.h"
#include "sources/KernelInternetRoute.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tarnivelo::sources {

namespace {

qint64 asCount(quint64 value)
{
    // Far beyond any real counter; kept so that a wild value cannot turn negative.
    return qint64(std::min<quint64>(value, quint64(std::numeric_limits<qint64>::max())));
}

const InterfaceRow* findIndex(const InterfaceRows& rows, int index)
{
    const auto it =
        std::find_if(rows.begin(), rows.end(), [index](const InterfaceRow& row) { return row.index == index; });
    return it == rows.end() ? nullptr : &*it;
}

// A network's name is whatever its owner chose (a Wi-Fi name may hold any character). The log's and the data
// line's fields are separated by ";" and their lines by line breaks, so those would cut a connection's line in
// two: they are written as "," and blanks.
QString asConnectionName(const QString& network)
{
    QString name = network;
    for (QChar& c : name) {
        if (c == QLatin1Char(';')) {
            c = QLatin1Char(',');
        } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return name;
}

} // namespace

TrafficSource::TrafficSource(const rules::Options& options, CaptureFeed* capture)
    : m_options(options), m_capture(capture), m_ownTable(std::make_unique<KernelInterfaceTable>()),
      m_table(*m_ownTable), m_ppp(m_table)
{
    m_ppp.StartStatistics();
}

TrafficSource::TrafficSource(const rules::Options& options, CaptureFeed* capture, InterfaceTable& table)
    : m_options(options), m_capture(capture), m_table(table), m_ppp(m_table)
{
    m_ppp.StartStatistics();
}

InternetRoute& TrafficSource::route()
{
    if (m_route) {
        return *m_route;
    }
    // Made only once the Internet is followed: it keeps a socket open to hear the kernel's news.
    if (!m_ownRoute) {
        m_ownRoute = std::make_unique<KernelInternetRoute>();
    }
    return *m_ownRoute;
}

QString TrafficSource::InternetInterface()
{
    const std::optional<InternetLink> link = route().Current();
    return link ? link->name : QString();
}

std::optional<InterfaceRows> TrafficSource::readTick()
{
    // Only the rows the questions look at: the PPP links for the dial-up side, which runs in every mode, and
    // the watched link. Asking the kernel for the whole table each second costs far more on a machine with many
    // interfaces (bridges, container links).
    std::optional<InterfaceRows> rows = m_table.ReadPppLinks();
    std::optional<InterfaceRows> watched;
    // With no placa, the capture's own link, for its carrier.
    const QString& name = m_options.placa.isEmpty() && m_capture ? m_options.adapter : m_options.placa;
    if (rules::followsInternet(name)) {
        m_internet = route().Current();
        watched = m_internet ? m_table.ReadLinkAt(m_internet->index) : InterfaceRows{};
    } else if (!name.isEmpty()) {
        watched = m_table.ReadLink(name);
    } else {
        return rows;
    }
    if (!rows || !watched) {
        return rows ? rows : watched;
    }
    for (InterfaceRow& row : *watched) {
        if (!findIndex(*rows, row.index)) {
            rows->push_back(std::move(row));
        }
    }
    std::stable_sort(rows->begin(), rows->end(),
                     [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
    return rows;
}

std::optional<TrafficSource::Watched> TrafficSource::watchedLink()
{
    if (!m_rows) {
        return std::nullopt;
    }
    const QString& name = m_options.placa.isEmpty() ? m_options.adapter : m_options.placa;
    if (rules::followsInternet(name)) {
        const InterfaceRow* row = m_internet ? findIndex(*m_rows, m_internet->index) : nullptr;
        return row ? std::optional<Watched>(Watched{row->index, row->name}) : std::nullopt;
    }
    const InterfaceRow* row = FindAdapter(*m_rows, name);
    return row ? std::optional<Watched>(Watched{row->index, row->name}) : std::nullopt;
}

const InterfaceRow* TrafficSource::watchedRow() const
{
    return m_rows && m_watched ? findIndex(*m_rows, m_watched->index) : nullptr;
}

void TrafficSource::SetRouterFeed(const RouterFeed* router, std::function<qint64()> monotonicMs)
{
    m_router = router;
    m_monotonicMs = monotonicMs ? std::move(monotonicMs) : [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    m_routerLine = {};
    m_routerSequence = 0;
    m_routerAnswer = {};
    m_routerRestarted = false;
}

void TrafficSource::followRouter()
{
    m_routerRestarted = false;
    if (!m_router || rules::sourceMode(m_options) != rules::SourceMode::Router) {
        m_routerLine = {};
        return;
    }
    const RouterFeed::Answer answer = m_router->Latest();
    // Only a question answered since the last tick is news; otherwise the router's silence goes on.
    const bool news = answer.sequence != m_routerSequence;
    m_routerSequence = answer.sequence;
    const rules::RouterLine::Step step = m_routerLine.Follow(news ? answer.report : std::nullopt, m_monotonicMs());
    m_routerAnswer = answer;
    m_routerCounts.download += static_cast<qint64>(step.received);
    m_routerCounts.upload += static_cast<qint64>(step.sent);
    m_routerRestarted = step.ended && step.started;
}

void TrafficSource::Query()
{
    followRouter();
    m_rows = readTick();
    if (m_rows && PppLink::StateNeedsAddresses(*m_rows)) {
        m_table.MarkIPv4Addresses(*m_rows);
    }
    static const InterfaceRows none;
    const InterfaceRows& rows = m_rows ? *m_rows : none;
    m_dial = PppLink::ActiveConnection(rows);
    m_dialState = PppLink::ConnectionState(rows, m_dial.handle);

    m_watched = watchedLink();
    const InterfaceRow* row = watchedRow();
    const bool carries = row && CarriesTraffic(*row);
    m_network.reset();
    const bool managed = m_networks && m_networks->Present();
    if (managed && m_watched) {
        m_network = m_networks->Network(m_watched->name);
        if (m_network) {
            m_network->name = asConnectionName(m_network->name);
        }
    }
    const bool metered = m_network && m_network->metered;
    const bool counted = !m_options.limitadas || !managed || metered;

    const rules::SourceMode mode = rules::sourceMode(m_options);
    m_adapterPresent = mode == rules::SourceMode::Adapter && carries && counted;
    // A capture of a device the kernel does not list as an interface ("any") has no carrier of its own to ask.
    // (With placa set too, a hand-edited file, the capture's own link is not read.)
    const bool captureLink = mode != rules::SourceMode::Capture || (!row ? !m_watched : carries);
    m_captureUp =
        mode != rules::SourceMode::Router && m_capture && m_capture->CaptureConnected() && captureLink && counted;
    m_uncounted = carries && !counted && mode != rules::SourceMode::DialUp ? networkName() : QString();
}

QString TrafficSource::networkName() const
{
    if (m_network && !m_network->name.isEmpty()) {
        return m_network->name;
    }
    return m_watched ? m_watched->name : QString();
}

bool TrafficSource::SourcePresent() const
{
    const bool dialUp = rules::sourceMode(m_options) == rules::SourceMode::DialUp && !m_dial.name.isEmpty();
    return dialUp || m_adapterPresent || m_captureUp || m_routerLine.connected();
}

bool TrafficSource::SourceCounting() const
{
    const bool dialUp = m_dialState == PppLink::StateAuthenticate || m_dialState == PppLink::StateConnected;
    return dialUp || m_adapterPresent || m_captureUp || m_routerLine.connected();
}

bool TrafficSource::SourceUp() const
{
    return m_dialState == PppLink::StateConnected || m_adapterPresent || m_captureUp || m_routerLine.connected();
}

bool TrafficSource::SourceMoved() const
{
    if (rules::sourceMode(m_options) == rules::SourceMode::Router) {
        // The line came up again between two reports: the router's own reconnection.
        return m_routerRestarted;
    }
    if (!m_bound || !m_watched || rules::sourceMode(m_options) == rules::SourceMode::DialUp) {
        return false;
    }
    // A network the manager names only after the link came up is the same connection, not a new one.
    const QString network = m_network ? m_network->name : QString();
    const bool otherNetwork = !m_boundNetwork.isEmpty() && !network.isEmpty() && network != m_boundNetwork;
    return m_watched->index != m_bound->index || otherNetwork;
}

QString TrafficSource::SourceName() const
{
    switch (rules::sourceMode(m_options)) {
    case rules::SourceMode::Adapter:
        if (m_network && !m_network->name.isEmpty()) {
            return m_network->name;
        }
        return m_watched ? m_watched->name : (rules::followsInternet(m_options.placa) ? QString() : m_options.placa);
    case rules::SourceMode::Capture:
        if (m_network && !m_network->name.isEmpty()) {
            return m_network->name;
        }
        return m_capture ? m_capture->AdapterDescription() : QString();
    case rules::SourceMode::Router: return m_routerAnswer.name;
    case rules::SourceMode::DialUp: break;
    }
    return m_dial.name;
}

QString TrafficSource::SourcePublicAddress() const
{
    const bool router = rules::sourceMode(m_options) == rules::SourceMode::Router && m_routerLine.connected();
    return router ? m_routerAnswer.externalAddress : QString();
}

rules::TrafficCounters TrafficSource::ReadSource()
{
    rules::TrafficCounters reading;
    switch (rules::sourceMode(m_options)) {
    case rules::SourceMode::Adapter: {
        // The link of this tick's questions, even when the Internet moves before the reading.
        const int index = m_watched ? m_watched->index : 0;
        const InterfaceRows rows = takeRows(true);
        if (const InterfaceRow* row = findIndex(rows, index); row && index != 0) {
            reading.download = asCount(row->rxBytes);
            reading.upload = asCount(row->txBytes);
        }
        break;
    }
    case rules::SourceMode::Capture:
        if (m_capture) {
            reading = m_capture->ReadCounters();
        }
        break;
    case rules::SourceMode::Router:
        // Download and upload alone: the router counts its line, not where the traffic went.
        reading = m_routerCounts;
        break;
    case rules::SourceMode::DialUp:
        m_ppp.RefreshStatistics(takeRows(true));
        reading.download = asCount(m_ppp.ReceivedBytes(0));
        reading.upload = asCount(m_ppp.SentBytes(0));
        break;
    }
    return reading;
}

void TrafficSource::ResetSource()
{
    m_ppp.ResetStatistics(takeRows(false));
    m_ppp.BindStatistics(1, m_dial.handle);
    m_bound = m_watched;
    m_boundNetwork = m_network ? m_network->name : QString();
}

InterfaceRows TrafficSource::takeRows(bool consume)
{
    if (!m_rows) {
        return readTick().value_or(InterfaceRows{});
    }
    if (!consume) {
        return *m_rows;
    }
    InterfaceRows rows = std::move(*m_rows);
    m_rows.reset();
    return rows;
}

} // namespace tarnivelo::sources

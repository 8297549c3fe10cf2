#include "sources/TrafficSource.h"

#include "sources/Adapters.h"
#include "sources/KernelInterfaceTable.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::sources {

namespace {

qint64 asCount(quint64 value)
{
    // Far beyond any real counter; kept so that a wild value cannot turn negative.
    return qint64(std::min<quint64>(value, quint64(std::numeric_limits<qint64>::max())));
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

std::optional<InterfaceRows> TrafficSource::readTick()
{
    // Only the rows the questions look at: the PPP links for the dial-up side, which runs in every mode, and
    // the watched interface. Asking the kernel for the whole table each second costs far more on a machine
    // with many interfaces (bridges, container links).
    std::optional<InterfaceRows> rows = m_table.ReadPppLinks();
    if (m_options.placa.isEmpty()) {
        return rows;
    }
    std::optional<InterfaceRows> watched = m_table.ReadLink(m_options.placa);
    if (!rows || !watched) {
        return rows ? rows : watched;
    }
    for (InterfaceRow& row : *watched) {
        const bool known =
            std::any_of(rows->begin(), rows->end(), [&row](const InterfaceRow& ppp) { return ppp.index == row.index; });
        if (!known) {
            rows->push_back(std::move(row));
        }
    }
    std::stable_sort(rows->begin(), rows->end(),
                     [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
    return rows;
}

void TrafficSource::Query()
{
    m_rows = readTick();
    if (m_rows && PppLink::StateNeedsAddresses(*m_rows)) {
        m_table.MarkIPv4Addresses(*m_rows);
    }
    static const InterfaceRows none;
    const InterfaceRows& rows = m_rows ? *m_rows : none;
    m_dial = PppLink::ActiveConnection(rows);
    m_dialState = PppLink::ConnectionState(rows, m_dial.handle);
    m_adapterPresent = AdapterPresent(rows, m_options.placa);
    m_captureUp = m_capture && m_capture->CaptureConnected();
}

bool TrafficSource::SourcePresent() const
{
    const bool dialUp = rules::sourceMode(m_options) == rules::SourceMode::DialUp && !m_dial.name.isEmpty();
    return dialUp || m_adapterPresent || m_captureUp;
}

bool TrafficSource::SourceCounting() const
{
    const bool dialUp = m_dialState == PppLink::StateAuthenticate || m_dialState == PppLink::StateConnected;
    return dialUp || m_adapterPresent || m_captureUp;
}

bool TrafficSource::SourceUp() const
{
    return m_dialState == PppLink::StateConnected || m_adapterPresent || m_captureUp;
}

QString TrafficSource::SourceName() const
{
    switch (rules::sourceMode(m_options)) {
    case rules::SourceMode::Adapter: return m_options.placa;
    case rules::SourceMode::Capture: return m_capture ? m_capture->AdapterDescription() : QString();
    case rules::SourceMode::DialUp: break;
    }
    return m_dial.name;
}

rules::TrafficCounters TrafficSource::ReadSource()
{
    rules::TrafficCounters reading;
    switch (rules::sourceMode(m_options)) {
    case rules::SourceMode::Adapter: {
        const AdapterOctets octets = ReadAdapterOctets(takeRows(true), m_options.placa);
        reading.download = asCount(octets.received);
        reading.upload = asCount(octets.sent);
        break;
    }
    case rules::SourceMode::Capture:
        if (m_capture) {
            reading = m_capture->ReadCounters();
        }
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

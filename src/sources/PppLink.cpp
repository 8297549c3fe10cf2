#include "sources/PppLink.h"

#include <net/if.h>
#include <net/if_arp.h>

namespace tarnivelo::sources {

namespace {

const InterfaceRow* firstPpp(const InterfaceRows& rows)
{
    for (const InterfaceRow& row : rows) {
        if (row.type == ARPHRD_PPP) {
            return &row;
        }
    }
    return nullptr;
}

const InterfaceRow* byIndex(const InterfaceRows& rows, int index)
{
    if (index == 0) {
        return nullptr;
    }
    for (const InterfaceRow& row : rows) {
        if (row.index == index) {
            return &row;
        }
    }
    return nullptr;
}

bool upAndRunning(const InterfaceRow& row)
{
    return (row.flags & IFF_UP) && (row.flags & IFF_RUNNING);
}

} // namespace

PppLink::PppLink(InterfaceTable& table) : m_table(table) {}

DialConnection PppLink::ActiveConnection(const InterfaceRows& rows)
{
    const InterfaceRow* row = firstPpp(rows);
    return row ? DialConnection{row->name, row->index} : DialConnection{};
}

DialConnection PppLink::ActiveConnection()
{
    const auto rows = m_table.ReadPppLinks();
    return rows ? ActiveConnection(*rows) : DialConnection{};
}

bool PppLink::StateNeedsAddresses(const InterfaceRows& rows)
{
    const InterfaceRow* row = firstPpp(rows);
    return row && upAndRunning(*row);
}

int PppLink::ConnectionState(const InterfaceRows& rows, int handle)
{
    const InterfaceRow* row = byIndex(rows, handle);
    if (!row || row->type != ARPHRD_PPP) {
        return StateDisconnected;
    }
    if (!(row->flags & IFF_UP)) {
        return StateConnectDevice;
    }
    return upAndRunning(*row) && row->hasIPv4Address ? StateConnected : StateAuthenticate;
}

int PppLink::ConnectionState(int handle)
{
    auto rows = m_table.ReadPppLinks();
    if (!rows) {
        return StateDisconnected;
    }
    const InterfaceRow* row = byIndex(*rows, handle);
    if (row && upAndRunning(*row)) {
        m_table.MarkIPv4Addresses(*rows);
    }
    return ConnectionState(*rows, handle);
}

QString PppLink::EntryPhoneNumber(const QString& /*entryName*/) const
{
    return {};
}

void PppLink::ResetStatistics(const InterfaceRows& rows)
{
    const InterfaceRow* row = firstPpp(rows);
    m_boundIndex = row ? row->index : 0;
    m_baseReceived = row ? row->rxBytes : 0;
    m_baseSent = row ? row->txBytes : 0;
    m_carriedReceived = 0;
    m_carriedSent = 0;
    m_received = 0;
    m_sent = 0;
}

void PppLink::ResetStatistics()
{
    const auto rows = m_table.ReadPppLinks();
    ResetStatistics(rows ? *rows : InterfaceRows{});
}

void PppLink::BindStatistics(int /*slot*/, int /*handle*/) {}

void PppLink::RefreshStatistics(const InterfaceRows& rows)
{
    if (m_boundIndex == 0) {
        return;
    }
    const InterfaceRow* row = byIndex(rows, m_boundIndex);
    if (!row) {
        // pppd made the link again between two ticks (a new interface index), or another PPP link took its
        // place. The monitor still sees a connection and goes on counting its time and cost, so the counts go
        // on too: from the new link's counters of this moment, with nothing added for this tick.
        const InterfaceRow* successor = firstPpp(rows);
        if (!successor) {
            return; // no link at all: the last reading stays until the monitor ends the connection
        }
        m_boundIndex = successor->index;
        m_carriedReceived = m_received;
        m_carriedSent = m_sent;
        m_baseReceived = successor->rxBytes;
        m_baseSent = successor->txBytes;
        row = successor;
    }
    m_received = m_carriedReceived + (row->rxBytes > m_baseReceived ? row->rxBytes - m_baseReceived : 0);
    m_sent = m_carriedSent + (row->txBytes > m_baseSent ? row->txBytes - m_baseSent : 0);
}

void PppLink::RefreshStatistics()
{
    if (const auto rows = m_table.ReadPppLinks()) {
        RefreshStatistics(*rows);
    }
}

quint64 PppLink::ReceivedBytes(int /*slot*/) const
{
    return m_received;
}

quint64 PppLink::SentBytes(int /*slot*/) const
{
    return m_sent;
}

} // namespace tarnivelo::sources

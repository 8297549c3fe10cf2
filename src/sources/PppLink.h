#pragma once

#include "sources/InterfaceRow.h"
#include "sources/InterfaceTable.h"

#include <QString>
#include <QtGlobal>

namespace tarnivelo::sources {

// The dial-up connection of the moment: a PPP interface, as pppd (modem or PPPoE) makes them.
struct DialConnection {
    QString name;   // the interface name, empty when there is no connection
    int handle = 0; // the interface index, 0 when there is no connection
    bool operator==(const DialConnection&) const = default;
};

// Dial-up connections on Linux. The first interface of link type PPP, in index order, is the active
// connection. Its state follows the interface: not yet up is still dialling, up without an IPv4 address is
// still negotiating (counted already), up, running and addressed is connected.
//
// The statistics are the interface's own 64-bit counters measured from a base: ResetStatistics takes the
// counters of the moment as the new zero. There is one real slot; any slot reads the same counts.
//
// The forms taking rows answer from a table already read in this tick; the others read the table themselves.
class PppLink {
public:
    static constexpr int StateConnectDevice = 2;     // dialling: the interface exists but is not up
    static constexpr int StateAuthenticate = 5;      // up, not yet addressed: counted
    static constexpr int StateConnected = 0x2000;    // up, running and addressed
    static constexpr int StateDisconnected = 0x2001; // no such connection

    explicit PppLink(InterfaceTable& table);

    // Nothing to prepare: the kernel always keeps the counters.
    bool StartStatistics() { return true; }

    static DialConnection ActiveConnection(const InterfaceRows& rows);
    DialConnection ActiveConnection();

    // Only the state of an up and running link depends on its addresses, so only then do the rows need
    // hasIPv4Address filled in.
    static bool StateNeedsAddresses(const InterfaceRows& rows);
    static int ConnectionState(const InterfaceRows& rows, int handle);
    int ConnectionState(int handle);

    // There is no phone book: no entry has a number, so no connection is ever backdated.
    QString EntryPhoneNumber(const QString& entryName) const;

    // The counters of the active connection at this moment become the zero; with no connection, every later
    // reading is 0 until the next reset.
    void ResetStatistics(const InterfaceRows& rows);
    void ResetStatistics();
    // The reset already ties the counts to the connection's interface.
    void BindStatistics(int slot, int handle);

    // Reads the counters of the interface taken at the last reset. A reading never goes below 0, and while
    // no PPP link is there the last reading stays. When that interface is gone but another PPP link is the
    // active one (pppd made it again under a new index), the counts go on from that link's counters without a
    // jump.
    void RefreshStatistics(const InterfaceRows& rows);
    void RefreshStatistics();
    quint64 ReceivedBytes(int slot) const;
    quint64 SentBytes(int slot) const;

private:
    InterfaceTable& m_table;
    int m_boundIndex = 0;
    quint64 m_baseReceived = 0;
    quint64 m_baseSent = 0;
    quint64 m_carriedReceived = 0; // counted on links before the bound one, since the last reset
    quint64 m_carriedSent = 0;
    quint64 m_received = 0;
    quint64 m_sent = 0;
};

} // namespace tarnivelo::sources

#pragma once

#include "rules/RouterLine.h"
#include "sources/RouterFound.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnivelo::sources {

// The household router, asked over UPnP IGD the questions a computer behind it asks of its line. Every call may
// wait seconds for the router (the library bounds each of its connections at 3 s and each answer at 5 s): they
// are for a worker thread, never for the tick.
class RouterClient {
public:
    RouterClient();
    ~RouterClient();
    RouterClient(const RouterClient&) = delete;
    RouterClient& operator=(const RouterClient&) = delete;

    // The description addresses of the gateways that answer an SSDP search on the local network within `delayMs`.
    static QStringList Discover(int delayMs);
    // The gateways found so whose descriptions read, each with its name: what a user chooses a router from.
    static QList<RouterFound> FindRouters(int delayMs);

    // Reads the router's description at `descriptionUrl`: its services and its name. False when it cannot be read
    // or describes no Internet gateway.
    bool open(const QString& descriptionUrl);
    bool isOpen() const { return m_urls != nullptr; }
    // Forgets the router, to find it again: after a restart it listens on another port.
    void close();
    // Its friendly name, with the line's kind where the router says it ("PPPoE", "IP").
    const QString& name() const { return m_name; }

    // The line's status, uptime and byte counters; none unless the router answered all three, each as UPnP writes
    // it: a status of its own words, figures in plain decimal digits within their width (32 bits for the uptime,
    // 64 for the counters). The counters are read as the router sends them, 64-bit where it has them.
    std::optional<rules::RouterReport> ask();
    // The line's public IPv4 address; empty when the router has none to give (a line behind the provider's own
    // NAT may have none), did not answer, or answered something else.
    QString externalAddress();

private:
    struct Urls;
    std::optional<quint64> counter(const char* action, const char* value);

    std::unique_ptr<Urls> m_urls;
    QString m_name;
};

} // namespace tarnivelo::sources

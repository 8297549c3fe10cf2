#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnivelo::net {

// The single dotted IPv4 address in a lookup service's reply, or empty when it holds none or two different
// ones. The scan is deliberately loose: groups are not compared with 255, and a group after the first may run
// past three digits as long as the whole address fits in the twelve characters after its first dot.
QString ExtractPublicAddress(const QString& reply);

// The address a lookup service (a plain http URL of a host's root) gives for this computer; empty when the
// request failed or the reply held no single address. `keepGoing`, when given, is asked while the request
// runs; false breaks it off.
QString QueryAddressService(const QString& url, const std::function<bool()>& keepGoing = {});

// The three lookup services, asked in this order.
const QStringList& AddressServices();

} // namespace tarnivelo::net

#pragma once

#include "net/NetJob.h"
#include "net/SntpClient.h"

#include <QString>

namespace tarnivelo::net {

// Sets the computer's clock from a time server: one SNTP request, and the local clock set to the server's time
// corrected by half the round trip. ended(true) when the clock was set.
class thacertrelog : public NetJob {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 10'000;

    // An empty setter sets the real clock (SetSystemClock).
    thacertrelog(QString server, int port, int timeoutMs, ClockSetter setter = {}, QObject* parent = nullptr);

protected:
    bool work() override;

private:
    QString m_server;
    int m_port;
    int m_timeout;
    ClockSetter m_setter;
};

} // namespace tarnivelo::net

#pragma once

#include "net/NetResults.h"
#include "net/thacertrelog.h"
#include "net/thdetq.h"
#include "rules/Settings.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarnivelo::net {

// The network services the monitor drives: the start actions of a connection (clock setting, dynamic DNS
// update) and the public address watch. Lives in the main thread; the wiring connects the monitor to it.
class NetServices : public QObject {
    Q_OBJECT

public:
    struct Seams {
        ClockSetter setter; // empty: the real clock
        WatchSeams watch;   // empty fields: the real lookup services and the monitor clock
        int clockTimeoutMs = thacertrelog::kTimeoutMs;
    };

    NetServices(QString dataFolder, Seams seams, QObject* parent = nullptr);
    ~NetServices() override;

    // Seams for end-to-end tests, from the environment (the product runs with none set):
    //   TARNIVELO_TEST_CLOCK_LOG       a file: the clock is not set; each time it would be, a line is appended
    //                                  with the Unix time in milliseconds it would be set to
    //   TARNIVELO_TEST_ADDRESS_SERVICES  the lookup services, separated by blanks
    //   TARNIVELO_TEST_ADDRESS_INTERVAL_MS  the pause between two lookups instead of ten minutes
    static Seams seamsFromEnvironment();

    NetResults& results() { return m_results; }

    // A connection came up: the clock setting when aeacertrelog is on, then the dynamic DNS update when
    // aedyndns is on (nothing when no service is chosen).
    void connectionUp(const rules::Settings& settings);
    // Starts the public address watch when detrecon is on and none runs; stops it when detrecon is off.
    void applyWatch(bool detrecon);
    bool watching() const { return m_watch != nullptr; }
    // The watch's last address; empty while the watch is off or before its first answer.
    QString publicAddress() const;

Q_SIGNALS:
    // The public address changed: the connection in progress is to be ended.
    void publicAddressChanged();

private:
    Seams m_seams;
    NetResults m_results;
    std::unique_ptr<thdetq> m_watch;
};

} // namespace tarnivelo::net

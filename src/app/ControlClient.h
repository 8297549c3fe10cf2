#pragma once

#include "app/ProcessEntry.h"

#include <QDBusConnection>

namespace tarnivelo::app {

// A verb process's way to the running instance: method calls on the session bus, and the instance lock.
class ControlClient : public InstanceLink {
public:
    explicit ControlClient(QDBusConnection bus);

    bool reachable() override;
    void send(ControlMessage message) override;
    bool instanceExists() override;

    static QString methodName(ControlMessage message);

private:
    QDBusConnection m_bus;
};

} // namespace tarnivelo::app

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnivelo::net {

// What the watch takes from the world, so tests can give it servers on loopback and a clock of their own.
struct WatchSeams {
    QStringList services;                  // empty: AddressServices()
    std::function<qint64()> clockMs;       // empty: the monitor clock
    qint64 intervalMs = 600'000;           // between two lookups: ten minutes
    std::chrono::milliseconds pause{1000}; // between two looks at the clock
};

// The public address watch: a thread that asks the lookup services for this computer's public address at most
// once every ten minutes. The first answer is only remembered; a later, different one is a reconnection.
// Created and destroyed in the main thread, which also hears its signal.
class thdetq : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kIntervalMs = 600'000;

    explicit thdetq(WatchSeams seams = {}, QObject* parent = nullptr); // the thread starts at once
    // Stops the thread and waits for it; a lookup in progress is broken off, so this takes about a second at most.
    ~thdetq() override;

    // The last address obtained; empty until the first answer. Safe to call while the thread writes it.
    QString lastAddress() const;

Q_SIGNALS:
    // In the main thread, when an answer differs from the one before: the line was reconnected. lastAddress()
    // still gives `previous` while the signal is delivered and `current` right after.
    void addressChanged(const QString& previous, const QString& current);

private:
    void run();
    bool stopping() const;
    // Hands a change to the main thread, where the signal goes out before the new address is published.
    void publishChange(const QString& previous, const QString& current);

    WatchSeams m_seams;
    mutable std::mutex m_mutex; // guards m_lastAddress and m_stop
    std::condition_variable m_wake;
    QString m_lastAddress;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tarnivelo::net

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace tarnivelo::testsupport {

// Runs a command to its end; empty when it succeeded, otherwise what went wrong.
inline QString runCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not finish: ") + arguments.join(QLatin1Char(' '));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
               QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }
    return {};
}

// Why tests that build network namespaces cannot run here, or empty when they can.
inline QString namespaceTestsUnavailable()
{
    if (::geteuid() != 0) {
        return QStringLiteral("making network namespaces needs root");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        return QStringLiteral("the ip command (package iproute2) is missing");
    }
    return {};
}

// Calls `work` on a thread of its own that has entered the named network namespace (made by `ip netns add`),
// so that whatever it opens, it opens in there. The calling thread stays where it is.
template <typename Work> auto inNamespace(const QString& name, Work work) -> decltype(work())
{
    decltype(work()) result{};
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(name).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    bool entered = false;
    std::thread worker([&] {
        if (fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0) {
            entered = true;
            result = work();
        }
    });
    worker.join();
    if (fd >= 0) {
        ::close(fd);
    }
    EXPECT_TRUE(entered) << "could not enter the network namespace " << name.toStdString();
    return result;
}

// Waits for `condition` to hold, checking every 50 ms, for at most `limit`.
template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Two network namespaces of the test's own joined by a veth pair: the veth in namespace A has the first address of
// a /30 of <prefix>.x.0, its peer in namespace B the second. Traffic only ever goes between the two. Both
// namespaces, and everything in them, are deleted with this object, however the test ends.
class NamespacePair {
public:
    NamespacePair() = default;
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;
    ~NamespacePair()
    {
        for (const QString& ns : {nsB, nsA}) {
            if (!ns.isEmpty() && m_made.contains(ns)) {
                EXPECT_EQ(ip({QStringLiteral("netns"), QStringLiteral("delete"), ns}), QString());
            }
        }
    }

    // Empty when both sides are up; otherwise what went wrong. `available()` tells a machine that cannot make
    // namespaces at all (skip) from a step that failed (a fault).
    QString Make(const QString& tag, const QString& prefix)
    {
        static std::atomic<int> serial{0};
        const int n = serial++;
        const qint64 pid = ::getpid();
        nsA = QStringLiteral("%1-%2-%3-a").arg(tag).arg(pid).arg(n);
        nsB = QStringLiteral("%1-%2-%3-b").arg(tag).arg(pid).arg(n);
        // Interface names hold at most 15 characters.
        veth = QStringLiteral("%1%2a%3").arg(tag.left(2)).arg(n).arg(pid % 100000);
        peer = QStringLiteral("%1%2b%3").arg(tag.left(2)).arg(n).arg(pid % 100000);
        const quint32 subnet = QRandomGenerator::global()->bounded(256u);
        addressA = QStringLiteral("%1.%2.1").arg(prefix).arg(subnet);
        addressB = QStringLiteral("%1.%2.2").arg(prefix).arg(subnet);

        if (const QString failure = ip({"netns", "add", nsA}); !failure.isEmpty()) {
            return QStringLiteral("network namespaces are not available: ") + failure;
        }
        m_made.append(nsA);
        const QStringList steps[] = {
            {"netns", "add", nsB},
            {"-n", nsA, "link", "set", "lo", "up"},
            {"-n", nsA, "link", "add", veth, "type", "veth", "peer", "name", peer, "netns", nsB},
            {"-n", nsA, "address", "add", addressA + "/30", "dev", veth},
            {"-n", nsB, "address", "add", addressB + "/30", "dev", peer},
            {"-n", nsA, "link", "set", veth, "up"},
            {"-n", nsB, "link", "set", peer, "up"},
        };
        for (const QStringList& step : steps) {
            if (const QString failure = ip(step); !failure.isEmpty()) {
                return failure;
            }
            if (step.at(0) == QLatin1String("netns")) {
                m_made.append(step.at(2));
            }
        }
        return {};
    }
    bool available() const { return !m_made.isEmpty(); }

    static QString ip(const QStringList& arguments) { return runCommand(QStringLiteral("ip"), arguments); }

    QString nsA, nsB, veth, peer, addressA, addressB;

private:
    QStringList m_made;
};

} // namespace tarnivelo::testsupport

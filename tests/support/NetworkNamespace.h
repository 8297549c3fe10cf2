#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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

} // namespace tarnivelo::testsupport

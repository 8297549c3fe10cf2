#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ContadorWire.h"
#include "support/NetworkNamespace.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnivelo::contador {

// The counting service as its unit runs it, started by hand: as a user of its own, with CAP_BPF and CAP_NET_ADMIN
// the only capabilities it has or can ever get (setpriv cuts the bounding set, and hands the two on as ambient
// capabilities across the exec). Should the test die, the service is stopped with it.
class CounterService {
public:
    static constexpr uid_t ServiceUid = 61200;

    CounterService() = default;
    CounterService(const CounterService&) = delete;
    CounterService& operator=(const CounterService&) = delete;
    ~CounterService() { stop(); }

    // Stops the service as systemd does, with SIGTERM; its exit status, or -1 when it did not end by itself.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Why the service cannot be tried here, or empty when it can.
    static QString unavailable()
    {
        if (const QString why = testsupport::namespaceTestsUnavailable(); !why.isEmpty()) {
            return why;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            return QStringLiteral("setpriv (package util-linux) is missing");
        }
        return {};
    }

    // Empty once the service answers; otherwise what it said.
    QString start()
    {
        if (!m_folder.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        // The service's user makes its socket in here; callers of any user reach it.
        QFile::setPermissions(m_folder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        const QString caps = QStringLiteral("-all,+bpf,+net_admin");
        const QString uid = QString::number(ServiceUid);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("setpriv"),
                        {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--inh-caps=" + caps,
                         "--ambient-caps=" + caps, "--bounding-set=" + caps, "--pdeathsig=TERM", "--",
                         QStringLiteral(TARNIVELO_CONTADOR), socketPath()});
        if (!m_process.waitForStarted()) {
            return QStringLiteral("setpriv did not start");
        }
        const bool answers =
            testsupport::waitFor([&] { return m_process.state() == QProcess::Running && read(ServiceUid).has_value(); },
                                 std::chrono::seconds(20));
        return answers ? QString() : QStringLiteral("the service does not answer: ") + output();
    }

    QString socketPath() const { return m_folder.filePath(QStringLiteral("socket")); }
    qint64 pid() const { return m_process.processId(); }
    QString output()
    {
        m_process.waitForReadyRead(100);
        return QString::fromLocal8Bit(m_process.readAll());
    }

    // What the service answers a caller of that user, read by a process of that user; nothing when it gave no
    // answer the wire format knows.
    std::optional<std::vector<WireRecord>> read(uid_t uid) const
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        const QByteArray path = QFile::encodeName(socketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min<std::size_t>(path.size(), sizeof(address.sun_path) - 1));
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
                ::_exit(1);
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::_exit(2);
            }
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
                if (::write(pipeFds[1], buffer, static_cast<std::size_t>(n)) != n) {
                    ::_exit(3);
                }
            }
            ::_exit(n == 0 ? 0 : 4);
        }
        ::close(pipeFds[1]);
        QByteArray answer;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
            answer.append(buffer, n);
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::nullopt;
        }
        return decodeAnswer(std::as_bytes(std::span(answer.constData(), static_cast<std::size_t>(answer.size()))));
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace tarnivelo::contador

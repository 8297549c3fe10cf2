#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tarnivelo::nettest {

// A program run to its end while the main thread's event loop keeps turning, so that the server under test can
// hand its work to the main thread meanwhile.
struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

inline ProcessResult runWithEvents(const QString& program, const QStringList& arguments, int timeoutMs = 20'000)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    loop.exec();
    ProcessResult result;
    result.elapsedMs = timer.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// One HTTP exchange as curl saw it.
struct HttpReply {
    int curlExit = -1;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 elapsedMs = 0;

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& item : headers) {
            if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
};

// curl with `extra` arguments against `url`; the reply's last header block and its body. `launcher` runs curl
// through another program (as "ip netns exec NAME" does, to ask from a network namespace).
inline HttpReply curl(const QString& url, const QStringList& extra = {}, int timeoutMs = 20'000,
                      const QStringList& launcher = {})
{
    QStringList arguments{QStringLiteral("-s"),         QStringLiteral("-i"),
                          QStringLiteral("--max-time"), QString::number(timeoutMs / 1000),
                          QStringLiteral("--noproxy"),  QStringLiteral("*")};
    arguments << extra << url;
    QString program = QStringLiteral("curl");
    if (!launcher.isEmpty()) {
        arguments = launcher.mid(1) + QStringList{program} + arguments;
        program = launcher.first();
    }
    const ProcessResult run = runWithEvents(program, arguments, timeoutMs + 2000);
    HttpReply reply;
    reply.curlExit = run.finished ? run.exitCode : -1;
    reply.elapsedMs = run.elapsedMs;
    QByteArray rest = run.out;
    // Skip any interim block (100 Continue) and keep the final one.
    for (;;) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        if (end < 0) {
            reply.body = rest;
            return reply;
        }
        const QByteArray head = rest.left(end);
        rest = rest.mid(end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        reply.status = statusLine.value(1).toInt();
        reply.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
        }
        if (reply.status != 100) {
            reply.body = rest;
            return reply;
        }
    }
}

} // namespace tarnivelo::nettest

/*
 * Creates one job object per request, relays its begun and ended signals as its own, and starts
 * it. A job has no parent here, since NetJob deletes itself when done.
 */
#include "net/NetResults.h"

#include "net/thacertrelog.h"
#include "net/thdyndns.h"

namespace tarnivelo::net {

NetResults::NetResults(QString dataFolder, ClockSetter setter, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_setter(std::move(setter))
{
}

void NetResults::startClockSetting(const QString& server, int port, int timeoutMs)
{
    auto* job = new thacertrelog(server, port, timeoutMs, m_setter);
    connect(job, &NetJob::begun, this, &NetResults::clockSettingBegun);
    connect(job, &NetJob::ended, this, &NetResults::clockSettingEnded);
    // Started only after the connections, because begun() is emitted inside start(); the job is
    // not touched afterwards.
    job->start();
}

void NetResults::startDynDnsUpdate(const QString& service, const QString& user, const QString& password,
                                   const QString& host)
{
    auto* job = new thdyndns(m_dataFolder, service, user, password, host);
    connect(job, &NetJob::begun, this, &NetResults::dynDnsBegun);
    connect(job, &NetJob::ended, this, &NetResults::dynDnsEnded);
    job->start();
}

} // namespace tarnivelo::net

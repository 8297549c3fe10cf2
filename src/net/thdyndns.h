#pragma once

#include "net/NetJob.h"

#include <QString>

namespace tarnivelo::net {

// Tells a dynamic DNS service to point the host name at this computer's public address: the request the
// service's section of "dyndns.ini" describes, and its answer tested for a success text. ended(true) on success.
// A job without a service does nothing at all: start() deletes it without a signal.
class thdyndns : public NetJob {
    Q_OBJECT

public:
    thdyndns(QString dataFolder, QString service, QString user, QString password, QString host,
             QObject* parent = nullptr);

protected:
    bool wanted() const override { return !m_service.isEmpty(); }
    bool work() override;

private:
    QString m_dataFolder;
    QString m_service;
    QString m_user;
    QString m_password;
    QString m_host;
};

} // namespace tarnivelo::net

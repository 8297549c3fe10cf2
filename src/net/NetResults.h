#pragma once

#include "net/SntpClient.h"

#include <QObject>
#include <QString>

namespace tarnivelo::net {

// Starts the one-off services (clock setting, dynamic DNS update) and passes on what they report, so the options
// dialog can show "Aguarde...", disable its button, and show the outcome, whichever caller started the job.
// Several jobs may run at once; each reports its own end.
class NetResults : public QObject {
    Q_OBJECT

public:
    // `dataFolder` holds "dyndns.ini"; an empty `setter` sets the real clock.
    explicit NetResults(QString dataFolder, ClockSetter setter = {}, QObject* parent = nullptr);

    void startClockSetting(const QString& server, int port, int timeoutMs);
    // Does nothing when `service` is empty.
    void startDynDnsUpdate(const QString& service, const QString& user, const QString& password, const QString& host);

    static QString waitText() { return QStringLiteral("Aguarde..."); }
    static QString clockText(bool synced)
    {
        return synced ? QStringLiteral("Relógio sincronizado com sucesso") : QStringLiteral("Sincronização falhou");
    }
    static QString dynDnsText(bool succeeded)
    {
        return succeeded ? QStringLiteral("Actualizado com sucesso") : QStringLiteral("Actualização falhou");
    }

Q_SIGNALS:
    void clockSettingBegun();            // arok shows waitText(), bacertrelog is disabled
    void clockSettingEnded(bool synced); // arok shows clockText(synced), bacertrelog is enabled
    void dynDnsBegun();                  // Ldyndnsres shows waitText(), bdyndns is disabled
    void dynDnsEnded(bool succeeded);    // Ldyndnsres shows dynDnsText(succeeded), bdyndns is enabled

private:
    QString m_dataFolder;
    ClockSetter m_setter;
};

} // namespace tarnivelo::net

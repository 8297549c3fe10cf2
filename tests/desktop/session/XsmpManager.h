#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace tarnivelo::desktop {

// What a session manager has heard from one client.
struct XsmpClient {
    QString id;
    bool registered = false;
    // SaveYourselfDone messages received, and the success flag of the last one.
    int saveYourselfDone = 0;
    bool lastSaveSucceeded = false;
    int interactRequests = 0;
    // The client left with CloseConnection; `lost` when its connection dropped without one.
    bool closedConnection = false;
    bool lost = false;
    // Properties as the client last set them, each value as text (CARD8 as its number).
    std::map<QString, QStringList> properties;
};

// A session manager of the test's own, speaking XSMP over ICE on local sockets only, driven from the Qt event
// loop of the test. One at a time per process (libSM keeps its manager callbacks process-wide).
class XsmpManager : public QObject {
    Q_OBJECT
public:
    XsmpManager();
    ~XsmpManager() override;
    XsmpManager(const XsmpManager&) = delete;
    XsmpManager& operator=(const XsmpManager&) = delete;

    // Starts listening; false with the reason in `error` when it could not.
    bool listen(QString* error);
    // The value of SESSION_MANAGER that reaches this manager.
    QString networkIds() const { return m_networkIds; }

    // Clients in the order they connected; a connection counts once it has set the XSMP protocol up.
    int clientCount() const;
    const XsmpClient& client(int index) const;

    // A log-off's query (`shutdown` true) or a checkpoint: save both ways, any interaction allowed, not fast.
    void saveYourself(int index, bool shutdown);
    void shutdownCancelled(int index);
    void die(int index);

    // Protocol errors reported by ICE or XSMP for any connection.
    QStringList errors() const { return m_errors; }

    struct Connection;
    // For libSM's and libICE's callbacks, which reach the manager through plain functions.
    Connection* connectionOf(void* ice) const;
    void reportError(const QString& error);

private:
    void accept(void* listener);
    void process(Connection* connection);
    Connection* clientConnection(int index) const;

    void* m_listenObjs = nullptr; // IceListenObj*
    int m_listenCount = 0;
    QString m_networkIds;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QStringList m_errors;
};

} // namespace tarnivelo::desktop

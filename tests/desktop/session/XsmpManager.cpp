/*
 * Plays the session manager's side of XSMP in the test process, with libICE and libSM driven by
 * socket notifiers. listen() registers newClient() and opens the listeners, whose notifiers call
 * accept(); the connection made there has its own notifier, which calls process(). process() lets
 * libICE read the messages, and libSM then runs the callbacks below, which store what they hear in
 * the connection's seen record for client() to return. Errors carry no manager pointer, so their
 * handlers go through g_current. listen() has to succeed before a client can connect.
 */
#include "XsmpManager.h"

#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>

// Private to libICE but exported, and what session managers call to keep their listeners off the network.
extern "C" int _IceTransNoListen(const char* protocol);

namespace tarnivelo::desktop {

// One accepted ICE connection. It stays in m_connections until the manager is destroyed, even
// after the client has left, so client indexes and the raw pointers held by callbacks and lambdas
// remain valid.
struct XsmpManager::Connection {
    IceConn ice = nullptr;
    // Null until newClient() runs, and never reset afterwards: non-null means that this connection
    // counts as a client.
    SmsConn sms = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    // Once process() has returned with this set, the ICE connection is closed and the destructor
    // must not close it again.
    bool gone = false;
    XsmpClient seen;
};

namespace {

// libSM hands new clients to one manager per process.
XsmpManager* g_current = nullptr;

using Connection = XsmpManager::Connection;

Connection* of(SmPointer data)
{
    return static_cast<Connection*>(data);
}

// Only local connections: the listeners are on local sockets alone, and nothing else may join.
Bool localHostOnly(char* hostname)
{
    // Peers on local sockets are named "local/<host>" (abstract) or "unix/<host>" (a socket file).
    const bool local =
        hostname != nullptr && (std::strncmp(hostname, "local/", 6) == 0 || std::strncmp(hostname, "unix/", 5) == 0);
    return local ? True : False;
}

// The default handler ends the process when a client vanishes; the test wants to see it instead.
void keepGoingOnIoError(IceConn) {}

// Turns one value into text. A CARD8 byte of 2 becomes "2" instead of a control character; other
// types are read as UTF-8 by their length, since the data need not end in a null byte.
QString propertyValue(const SmProp* property, int index)
{
    const SmPropValue& value = property->vals[index];
    if (std::strcmp(property->type, SmCARD8) == 0 && value.length >= 1) {
        return QString::number(*static_cast<const unsigned char*>(value.value));
    }
    return QString::fromUtf8(static_cast<const char*>(value.value), value.length);
}

Status registerClient(SmsConn sms, SmPointer data, char* previousId)
{
    // The callback owns this string, which is null for a new client. A client that asks to resume
    // an earlier session is given a fresh ID all the same.
    std::free(previousId);
    Connection* connection = of(data);
    char* generated = SmsGenerateClientID(sms);
    // The fallback stays unique within the manager because no Connection is freed, and so no
    // address reused, while the manager lives.
    connection->seen.id = generated != nullptr ? QString::fromLatin1(generated)
                                               : QStringLiteral("1tarnivelo-test-%1").arg(quintptr(connection));
    std::free(generated);
    const QByteArray id = connection->seen.id.toLatin1();
    if (SmsRegisterClientReply(sms, const_cast<char*>(id.constData())) == 0) {
        return 0;
    }
    connection->seen.registered = true;
    return 1;
}

void interactRequest(SmsConn sms, SmPointer data, int)
{
    // Nobody else is asking: the client may talk to the user at once.
    ++of(data)->seen.interactRequests;
    SmsInteract(sms);
}

// Nothing to record, but newClient() announces this callback in its mask, so libSM needs a
// function to call.
void interactDone(SmsConn, SmPointer, Bool) {}

// A client's own wish for a save starts none; saves come from saveYourself() alone.
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Granted at once, without waiting for other clients to finish their first phase.
void phase2Request(SmsConn sms, SmPointer)
{
    SmsSaveYourselfPhase2(sms);
}

void saveYourselfDone(SmsConn, SmPointer data, Bool success)
{
    ++of(data)->seen.saveYourselfDone;
    of(data)->seen.lastSaveSucceeded = success != False;
}

// Runs inside IceProcessMessages(), so it only marks the connection. process() sees the mark when
// that call returns and does the closing, as the connection is still in use here.
void closeConnection(SmsConn, SmPointer data, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    of(data)->seen.closedConnection = true;
    of(data)->gone = true;
}

// Replaces the properties named and leaves the others as they were. libSM hands over the array and
// its entries, so each property is freed after its values are copied, and the array last.
void setProperties(SmsConn, SmPointer data, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i) {
        QStringList values;
        for (int v = 0; v < properties[i]->num_vals; ++v) {
            values << propertyValue(properties[i], v);
        }
        of(data)->seen.properties[QString::fromLatin1(properties[i]->name)] = values;
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer data, int count, char** names)
{
    for (int i = 0; i < count; ++i) {
        of(data)->seen.properties.erase(QString::fromLatin1(names[i]));
        std::free(names[i]);
    }
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer)
{
    SmsReturnProperties(sms, 0, nullptr);
}

// Called from within process() when a client sets XSMP up. accept() has stored the connection by
// then, so it is found by its ICE handle; returning 0 refuses the client.
Status newClient(SmsConn sms, SmPointer manager, unsigned long* mask, SmsCallbacks* callbacks, char** failure)
{
    Connection* connection = static_cast<XsmpManager*>(manager)->connectionOf(SmsGetIceConnection(sms));
    if (connection == nullptr) {
        *failure = strdup("unknown connection");
        return 0;
    }
    connection->sms = sms;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    // Every callback gets the Connection itself as its data, which is what of() casts back to. The
    // mask above and these entries must name the same callbacks.
    callbacks->register_client = {registerClient, connection};
    callbacks->interact_request = {interactRequest, connection};
    callbacks->interact_done = {interactDone, connection};
    callbacks->save_yourself_request = {saveYourselfRequest, connection};
    callbacks->save_yourself_phase2_request = {phase2Request, connection};
    callbacks->save_yourself_done = {saveYourselfDone, connection};
    callbacks->close_connection = {closeConnection, connection};
    callbacks->set_properties = {setProperties, connection};
    callbacks->delete_properties = {deleteProperties, connection};
    callbacks->get_properties = {getProperties, connection};
    return 1;
}

void smsError(SmsConn, Bool, int minor, unsigned long, int errorClass, int severity, SmPointer)
{
    // The handlers stay installed after the manager is destroyed, hence the null check here and in
    // iceError().
    if (g_current != nullptr) {
        g_current->reportError(
            QStringLiteral("XSMP error: opcode %1, class %2, severity %3").arg(minor).arg(errorClass).arg(severity));
    }
}

void iceError(IceConn, Bool, int minor, unsigned long, int errorClass, int severity, IcePointer)
{
    if (g_current != nullptr) {
        g_current->reportError(
            QStringLiteral("ICE error: opcode %1, class %2, severity %3").arg(minor).arg(errorClass).arg(severity));
    }
}

} // namespace

XsmpManager::XsmpManager() = default;

XsmpManager::~XsmpManager()
{
    // Notifiers first: their sockets close below.
    qDeleteAll(findChildren<QSocketNotifier*>());
    // These notifiers have no parent, so the search above does not find them; each goes before its
    // socket is closed.
    for (auto& connection : m_connections) {
        connection->notifier.reset();
        if (!connection->gone) {
            if (connection->sms != nullptr) {
                // libSM ends its protocol on the ICE connection here, so this comes before the
                // connection is closed.
                SmsCleanUp(connection->sms);
            }
            // Without negotiation the connection closes at once instead of asking the client
            // first.
            IceSetShutdownNegotiation(connection->ice, False);
            IceCloseConnection(connection->ice);
        }
    }
    m_connections.clear();
    if (m_listenObjs != nullptr) {
        IceFreeListenObjs(m_listenCount, static_cast<IceListenObj*>(m_listenObjs));
    }
    // A manager that listen() turned away must not clear the entry of the one still listening.
    if (g_current == this) {
        g_current = nullptr;
    }
}

bool XsmpManager::listen(QString* error)
{
    if (g_current != nullptr && g_current != this) {
        *error = QStringLiteral("another session manager is listening in this process");
        return false;
    }
    g_current = this;
    IceSetIOErrorHandler(keepGoingOnIoError);
    IceSetErrorHandler(iceError);
    SmsSetErrorHandler(smsError);
    char reason[256] = {};
    if (SmsInitialize("tarnivelo-test", "1.0", newClient, this, localHostOnly, sizeof(reason), reason) == 0) {
        *error = QString::fromLocal8Bit(reason);
        return false;
    }
    // Takes effect only on listeners opened later, so it must precede IceListenForConnections().
    _IceTransNoListen("tcp");
    IceListenObj* listeners = nullptr;
    if (IceListenForConnections(&m_listenCount, &listeners, sizeof(reason), reason) == 0) {
        *error = QString::fromLocal8Bit(reason);
        return false;
    }
    m_listenObjs = listeners;
    for (int i = 0; i < m_listenCount; ++i) {
        IceSetHostBasedAuthProc(listeners[i], localHostOnly);
        auto* notifier = new QSocketNotifier(IceGetListenConnectionNumber(listeners[i]), QSocketNotifier::Read, this);
        IceListenObj listener = listeners[i];
        connect(notifier, &QSocketNotifier::activated, this, [this, listener] { accept(listener); });
    }
    char* ids = IceComposeNetworkIdList(m_listenCount, listeners);
    m_networkIds = QString::fromLatin1(ids);
    std::free(ids);
    // The list is comma-separated: "local/host:a,unix/host:b" passes both checks, while an entry
    // starting with "tcp/" makes listen() fail.
    for (const QString& id : m_networkIds.split(QLatin1Char(','))) {
        if (!id.startsWith(QLatin1String("local/")) && !id.startsWith(QLatin1String("unix/"))) {
            *error = QStringLiteral("a listener is not on a local socket: ") + id;
            return false;
        }
    }
    return !m_networkIds.isEmpty();
}

void XsmpManager::reportError(const QString& error)
{
    m_errors << error;
}

XsmpManager::Connection* XsmpManager::connectionOf(void* ice) const
{
    for (const auto& connection : m_connections) {
        if (connection->ice == ice) {
            return connection.get();
        }
    }
    return nullptr;
}

// The ICE handshake is not finished when this returns; process() completes it as the client's
// messages arrive.
void XsmpManager::accept(void* listener)
{
    IceAcceptStatus status = IceAcceptSuccess;
    IceConn ice = IceAcceptConnection(static_cast<IceListenObj>(listener), &status);
    if (ice == nullptr) {
        m_errors << QStringLiteral("a connection could not be accepted (status %1)").arg(int(status));
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->ice = ice;
    connection->notifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(ice), QSocketNotifier::Read);
    // Growing the vector moves the unique_ptr and not the Connection, so this pointer stays good.
    Connection* raw = connection.get();
    connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { process(raw); });
    m_connections.push_back(std::move(connection));
}

// Handles waiting input and closes the connection when it has ended. The notifier is disabled and
// not deleted there, because this runs inside its own signal.
void XsmpManager::process(Connection* connection)
{
    if (connection->gone) {
        return;
    }
    const IceProcessMessagesStatus status = IceProcessMessages(connection->ice, nullptr, nullptr);
    // The order matters: the ICE handle is asked for its status only after success, as libICE has
    // already freed it when it reports the connection closed.
    if (status == IceProcessMessagesSuccess && !connection->gone &&
        IceConnectionStatus(connection->ice) != IceConnectRejected) {
        return;
    }
    // The client left, said goodbye or failed its setup: the connection is done with.
    connection->notifier->setEnabled(false);
    // A broken socket after a CloseConnection message is an ordinary goodbye, not a loss.
    if (status == IceProcessMessagesIOError && !connection->seen.closedConnection) {
        connection->seen.lost = true;
    }
    if (status != IceProcessMessagesConnectionClosed) {
        if (connection->sms != nullptr) {
            SmsCleanUp(connection->sms);
        }
        IceSetShutdownNegotiation(connection->ice, False);
        IceCloseConnection(connection->ice);
    }
    connection->gone = true;
}

// Counts only connections that set XSMP up. With three accepted and the second lacking it, index 1
// skips the second without raising seen and returns the third.
XsmpManager::Connection* XsmpManager::clientConnection(int index) const
{
    int seen = 0;
    for (const auto& connection : m_connections) {
        if (connection->sms != nullptr && seen++ == index) {
            return connection.get();
        }
    }
    return nullptr;
}

// Clients that have left still count, so an index keeps its meaning throughout a test.
int XsmpManager::clientCount() const
{
    int count = 0;
    for (const auto& connection : m_connections) {
        count += connection->sms != nullptr ? 1 : 0;
    }
    return count;
}

// The index must be below clientCount(). The reference follows later messages and lasts as long as
// the manager.
const XsmpClient& XsmpManager::client(int index) const
{
    return clientConnection(index)->seen;
}

// Needs a client that is still connected, as do the two methods below. The flush sends the message
// now instead of leaving it in libICE's output buffer.
void XsmpManager::saveYourself(int index, bool shutdown)
{
    SmsSaveYourself(clientConnection(index)->sms, SmSaveBoth, shutdown ? True : False, SmInteractStyleAny, False);
    IceFlush(clientConnection(index)->ice);
}

void XsmpManager::shutdownCancelled(int index)
{
    SmsShutdownCancelled(clientConnection(index)->sms);
    IceFlush(clientConnection(index)->ice);
}

// The client is expected to answer by closing its connection, which then shows in closedConnection
// or lost.
void XsmpManager::die(int index)
{
    SmsDie(clientConnection(index)->sms);
    IceFlush(clientConnection(index)->ice);
}

} // namespace tarnivelo::desktop

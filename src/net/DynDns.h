#pragma once

#include "net/WebRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnivelo::net {

// One section of "dyndns.ini": how a service's update request is made and its success recognised.
struct DnsService {
    QString url;    // without query
    QString method; // "get" or "post" in any letter case; anything else: no request
    bool auth = false;
    bool usehostinauth = false;
    QString uservar;
    QString passvar;
    QString hostvar;
    QString successmsg; // texts separated by "|"
};

// Which of user name, password and host name a service takes.
struct DnsServiceUse {
    bool user = false;
    bool password = false;
    bool host = false;
};

// The request to make for an update. Values are percent-encoded; parameter names go as the file writes them.
struct DnsRequest {
    enum Kind { None, Get, Post } kind = None;
    QString url;     // for a GET, with its query
    FormFields form; // for a POST
    bool basicAuth = false;
    QString authUser;
    QString authPassword;
};

// The services file: "dyndns.ini" in the data folder, else the list shipped with the program. Read afresh on
// every call, so an edited file needs no restart. Windows-1252.
QByteArray DynDnsFile(const QString& dataFolder);

// Pure: the section names of a services file, in file order, each once.
QStringList DnsServiceNames(const QByteArray& file);
// Pure: one service of a services file; nothing when the section is missing.
std::optional<DnsService> ParseDnsService(const QByteArray& file, const QString& name);
DnsServiceUse ServiceUse(const DnsService& service);
DnsRequest BuildDnsRequest(const DnsService& service, const QString& user, const QString& password,
                           const QString& host);
// True when a text of successmsg that is not empty occurs in the answer (case-sensitive).
bool DnsAnswerSucceeded(const QString& successmsg, const QString& answer);

// The services the options list, from the data folder's file or the shipped one.
QStringList ListDnsServices(const QString& dataFolder);
// What the named service takes; all false for an empty name or a missing service.
DnsServiceUse DnsServiceFields(const QString& dataFolder, const QString& name);

inline constexpr int kDynDnsTimeoutMs = 60'000;
// A service's answer is a short status text; a longer one is no answer of such a service, and is not held whole.
inline constexpr qint64 kDynDnsMostAnswerBytes = 64 * 1024;

} // namespace tarnivelo::net

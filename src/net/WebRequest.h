#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace tarnivelo::net {

// Called while a transfer runs, from the thread that made the request, at least once a second and after each
// piece received: the bytes of the body received so far and the size the server announced (-1 while unknown).
// Returning false breaks the transfer off at once.
using WebProgress = std::function<bool(qint64 received, qint64 total)>;
// Takes each piece of the body as it arrives, in the thread that made the request. Returning false (the piece
// could not be kept) breaks the transfer off at once, and the request fails.
using WebSink = std::function<bool(const char* data, qint64 size)>;

struct WebRequestOptions {
    int connectTimeoutMs = 30'000;
    // A transfer that stalls (no byte in either direction) for this long fails.
    int readTimeoutMs = 30'000;
    // Basic authentication, sent with the first request, when basicAuth is set.
    bool basicAuth = false;
    QString user;
    QString password;
    WebProgress progress;
    // The most body bytes the caller takes; 0 or less: no bound. A response that announces a longer body
    // (Content-Length) fails before any of it is read, and one that brings more is broken off at the bound.
    qint64 maxBodyBytes = 0;
    // When set, the body goes here piece by piece and WebResult::body stays empty, so that a large body is never
    // held whole.
    WebSink sink;
};

struct WebResult {
    bool ok = false;        // a success status (2xx) after any redirects, and the whole body received
    long status = 0;        // the last response's status; 0 when none came
    bool cancelled = false; // the progress callback broke the transfer off
    bool tooLarge = false;  // the body was longer than maxBodyBytes
    QByteArray body;        // as received, also for a failure status
    QString error;          // why it failed; empty when ok
};

using FormFields = QList<QPair<QString, QString>>;

// One request, one handle, made in the calling thread and blocking it until the end. Every request carries the
// program's User-Agent, keeps no cookies, follows up to ten redirects (http and https only), and honours the
// proxy variables of the environment (http_proxy, https_proxy, no_proxy).
WebResult HttpGet(const QString& url, const WebRequestOptions& options = {});
// POST of a form: each name and value is percent-encoded (UTF-8) and sent as application/x-www-form-urlencoded.
WebResult HttpPostForm(const QString& url, const FormFields& fields, const WebRequestOptions& options = {});

// Percent-encodes a text for a query or a form (UTF-8; RFC 3986 unreserved characters stay as they are).
QByteArray PercentEncode(const QString& text);

inline constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Tarnivelo)";

} // namespace tarnivelo::net

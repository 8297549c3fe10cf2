/*
 * Makes blocking HTTP requests through libcurl. Both public calls end in perform, which sets up a
 * handle of its own and runs it. While it runs, libcurl calls onData and onProgress in the same
 * thread; they share the Transfer on perform's stack, where they gather the body, count its bytes
 * and note why they broke off. Afterwards perform turns that state, libcurl's code and the HTTP
 * status into a WebResult.
 */
#include "net/WebRequest.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarnivelo::net {

namespace {

void initialiseCurl()
{
    // curl_global_init is not thread-safe on every build; do it once, whoever comes first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one transfer. The two pointers lead into the caller's options, which outlive it
// because perform blocks.
struct Transfer {
    QByteArray body;
    const WebProgress* progress = nullptr;
    const WebSink* sink = nullptr;
    qint64 maxBodyBytes = 0;
    // Kept apart from body.size(), which stays 0 when a sink takes the pieces.
    qint64 received = 0;
    // libcurl's own code tells only that a callback stopped the transfer; this flag and the next
    // let perform name the reason.
    bool cancelled = false;
    bool tooLarge = false;
};

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const auto pieceSize = static_cast<qint64>(n);
    // Any return short of n makes libcurl end the transfer with a write error.
    if (transfer->maxBodyBytes > 0 && pieceSize > transfer->maxBodyBytes - transfer->received) {
        // The piece is measured against the room left, so the sum cannot overflow: with a bound of
        // 100 and 90 received, 10 bytes pass and 11 are refused, and nothing of the refused piece
        // is kept.
        transfer->tooLarge = true;
        return 0;
    }
    transfer->received += pieceSize;
    if (transfer->sink && *transfer->sink) {
        return (*transfer->sink)(data, pieceSize) ? n : 0;
    }
    transfer->body.append(data, static_cast<qsizetype>(n));
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->progress && *transfer->progress) {
        // libcurl gives 0 for a size it does not know, which becomes -1 for the callback.
        const qint64 total = dltotal > 0 ? static_cast<qint64>(dltotal) : -1;
        if (!(*transfer->progress)(static_cast<qint64>(dlnow), total)) {
            transfer->cancelled = true;
            // Any value but 0 makes libcurl abort the transfer.
            return 1;
        }
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

WebResult perform(const QString& url, const QByteArray* postBody, const WebRequestOptions& options)
{
    initialiseCurl();
    WebResult result;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.error = QStringLiteral("no transfer handle");
        return result;
    }
    CURL* h = easy.get();
    Transfer transfer;
    transfer.progress = &options.progress;
    transfer.sink = &options.sink;
    transfer.maxBodyBytes = options.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = options.user.toUtf8();
    const QByteArray password = options.password.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Worker threads must not get the SIGALRM libcurl would otherwise use for name-lookup time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // Both the first URL and redirects are held to these schemes, so a file: address fails instead
    // of reading the disk.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    // The read time-out: fewer than one byte a second for the whole span ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this in whole seconds and takes 0 as no limit, so the span is rounded up: 500
    // ms gives 1, where plain division would give 0 and switch the time-out off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.readTimeoutMs + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Without this libcurl never calls onProgress, and a transfer could not be cancelled.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (options.maxBodyBytes > 0) {
        // Refuses an announced length up front; onData keeps the bound for bodies that announce none.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    }
    if (options.basicAuth) {
        // Credentials go only to the host named in the URL, never to a host a redirect leads to.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    if (postBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
        // libcurl does not copy these bytes, so the caller's body has to live until the transfer
        // ends; the size set before it keeps libcurl from looking for a terminating zero.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->constData());
        // A 301/302 after a POST is followed with the same method, as the form was meant for the new place.
        curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Status and body are taken over before the code is looked at, so a failed result still
    // carries what arrived.
    result.status = status;
    result.body = std::move(transfer.body);
    result.cancelled = transfer.cancelled;
    // The bound can be hit in two ways: onData counted too much, or libcurl refused the announced
    // length.
    result.tooLarge = transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    if (code != CURLE_OK) {
        if (transfer.cancelled) {
            result.error = QStringLiteral("cancelled");
        } else if (result.tooLarge) {
            result.error = QStringLiteral("body longer than %1 bytes").arg(options.maxBodyBytes);
        } else {
            result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        }
        return result;
    }
    // To libcurl a 404 is a completed transfer with CURLE_OK, so the status needs its own test.
    if (status < 200 || status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(status);
        return result;
    }
    result.ok = true;
    return result;
}

bool isUnreserved(char c)
{
    // Plain ranges do not depend on the locale, and no byte of a multi-byte UTF-8 character falls
    // within them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

QByteArray PercentEncode(const QString& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // The worst case is three characters for each byte, so the loop never has to reallocate.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            // Where char is signed, a byte from 0x80 up would give a negative index into hex. With
            // the cast "é", bytes C3 A9, becomes %C3%A9.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

WebResult HttpGet(const QString& url, const WebRequestOptions& options)
{
    return perform(url, nullptr, options);
}

WebResult HttpPostForm(const QString& url, const FormFields& fields, const WebRequestOptions& options)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // After the first field the body holds at least its "=", so even an empty name and value
        // are followed by a separator.
        if (!body.isEmpty()) {
            body += '&';
        }
        body += PercentEncode(name);
        body += '=';
        body += PercentEncode(value);
    }
    return perform(url, &body, options);
}

} // namespace tarnivelo::net

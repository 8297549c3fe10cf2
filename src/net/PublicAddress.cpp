/*
 * Asks a web service for this computer's public IPv4 address and picks it out of the reply.
 * QueryAddressService() fetches the body with limits on time and size, then gives it to
 * ExtractPublicAddress(), which scans from dot to dot. Failure at either stage yields an empty
 * string.
 */
#include "net/PublicAddress.h"

#include "net/WebRequest.h"

namespace tarnivelo::net {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// After the first dot, 255.255.255 takes 11 characters; the twelfth position is where the end must
// show.
constexpr int kLookAhead = 12;
constexpr int kTimeoutMs = 30'000;
// An address service answers with a line of text; a longer answer is not one, and is not held whole.
constexpr qint64 kMostAnswerBytes = 64 * 1024;

} // namespace

QString ExtractPublicAddress(const QString& reply)
{
    const QStringView text(reply);
    QString result;
    qsizetype from = 0; // what is left of the text starts here
    for (;;) {
        const qsizetype dot = text.indexOf(u'.', from);
        if (dot < 0) {
            return result;
        }
        qsizetype start = dot;
        // Walks back over at most three digits, and not past from, so characters already used are
        // not read again.
        while (start > from && dot - start < 3 && isDigit(text[start - 1])) {
            --start;
        }
        if (start == dot) {
            from = dot + 1;
            continue;
        }
        int dots = 1;
        qsizetype end = -1;
        // A fourth dot, another character or the end of the text stops the scan, so "1.2.3.4."
        // gives 1.2.3.4. With no stop in reach, end stays -1 and the candidate is dropped.
        for (qsizetype i = dot + 1; i <= dot + kLookAhead; ++i) {
            if (i < text.size() && text[i] == u'.' && dots < 3) {
                ++dots;
            } else if (i < text.size() && isDigit(text[i])) {
                continue;
            } else {
                end = i;
                break;
            }
        }
        if (end >= 0) {
            const QStringView candidate = text.sliced(start, end - start);
            if (dots == 3 && isDigit(text[end - 1]) && !candidate.contains(u"..")) {
                // The same address may appear repeatedly; a second, different one makes the reply
                // ambiguous.
                if (result.isEmpty()) {
                    result = candidate.toString();
                } else if (result != candidate) {
                    return {};
                }
                from = end;
                continue;
            }
        }
        // Resumes just after the first dot, since a rejected candidate may contain the start of a
        // real address.
        from = dot + 1;
    }
}

QString QueryAddressService(const QString& url, const std::function<bool()>& keepGoing)
{
    WebRequestOptions options;
    options.connectTimeoutMs = kTimeoutMs;
    options.readTimeoutMs = kTimeoutMs;
    options.maxBodyBytes = kMostAnswerBytes;
    if (keepGoing) {
        // Capturing by reference works because options is local and keepGoing outlives it.
        options.progress = [&keepGoing](qint64, qint64) { return keepGoing(); };
    }
    const WebResult result = HttpGet(url, options);
    if (!result.ok) {
        return {};
    }
    return ExtractPublicAddress(QString::fromLatin1(result.body));
}

const QStringList& AddressServices()
{
    // Each answers a GET of its root with the caller's address as plain text.
    static const QStringList services{
        QStringLiteral("http://checkip.amazonaws.com/"),
        QStringLiteral("http://api.ipify.org/"),
        QStringLiteral("http://ident.me/"),
    };
    return services;
}

} // namespace tarnivelo::net

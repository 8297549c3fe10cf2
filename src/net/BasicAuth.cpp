/*
 * Takes the password out of a Basic authorization value and compares a given password with the
 * expected one. BasicPassword narrows a view over the value step by step and copies only for the
 * base64 decoding. PasswordMatches compares fixed-length hashes, for the UTF-8 form and, where one
 * exists, the Latin-1 form.
 */
#include "net/BasicAuth.h"

#include <sodium.h>

#include <array>

namespace tarnivelo::net {

namespace {

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest digestOf(const QByteArray& bytes)
{
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return digest;
}

// Both sides are hashed first so that the comparison sees equal lengths whatever the lengths of the passwords.
bool sameInConstantTime(const Digest& a, const QByteArray& b)
{
    const Digest db = digestOf(b);
    return sodium_memcmp(a.data(), db.data(), a.size()) == 0;
}

} // namespace

std::optional<QByteArray> BasicPassword(std::string_view authorization)
{
    while (!authorization.empty() && (authorization.front() == ' ' || authorization.front() == '\t')) {
        authorization.remove_prefix(1);
    }
    constexpr std::string_view kScheme = "basic";
    // A value of exactly five characters is refused too, which keeps front() valid once the scheme
    // is removed.
    if (authorization.size() <= kScheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = authorization[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kScheme[i]) {
            return std::nullopt;
        }
    }
    authorization.remove_prefix(kScheme.size());
    if (authorization.front() != ' ') {
        return std::nullopt;
    }
    while (!authorization.empty() && authorization.front() == ' ') {
        authorization.remove_prefix(1);
    }
    while (!authorization.empty() && (authorization.back() == ' ' || authorization.back() == '\t')) {
        authorization.remove_suffix(1);
    }
    // Without the abort option Qt would skip invalid characters and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(authorization.data(), static_cast<qsizetype>(authorization.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    // Only the first colon separates: "user:a:b" gives "a:b", and "user:" gives an empty password,
    // not nullopt.
    return decoded.decoded.mid(colon + 1);
}

bool PasswordMatches(const QByteArray& given, const QString& expected)
{
    const Digest digest = digestOf(given);
    bool match = sameInConstantTime(digest, expected.toUtf8());
    const QByteArray latin1 = expected.toLatin1();
    // toLatin1() puts '?' for characters it cannot hold, so without this round trip an expected
    // "€" would accept "?". The comparison stands before || so that it runs even after a UTF-8
    // match.
    if (QString::fromLatin1(latin1) == expected) {
        match = sameInConstantTime(digest, latin1) || match;
    }
    return match;
}

} // namespace tarnivelo::net

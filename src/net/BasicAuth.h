#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace tarnivelo::net {

// The password of an "Authorization: Basic ..." header value (everything after the first ':' of the decoded
// credentials); empty when the header is missing, of another scheme or not valid base64.
std::optional<QByteArray> BasicPassword(std::string_view authorization);

// Whether `given` (as a browser sent it) is `expected`, exact and case-sensitive. The time taken does not depend
// on where the two differ. Browsers send UTF-8; an older client may send ISO-8859-1, which is accepted too.
bool PasswordMatches(const QByteArray& given, const QString& expected);

} // namespace tarnivelo::net

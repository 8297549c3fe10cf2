#pragma once

#include <QByteArray>
#include <QString>

namespace tarnivelo::net {

// The page as ISO-8859-1 bytes. A character that charset lacks (the euro sign, say) is written as a decimal
// character reference, and so is a C1 control, which browsers would otherwise read as a Windows-1252 letter, so
// that every character reaches the browser as it was meant.
QByteArray EncodeLatin1Page(const QString& page);

} // namespace tarnivelo::net

/*
 * Reads one line of the kernel's boot identity, trimmed; an unopenable file gives an empty string.
 */
#include "store/BootId.h"

#include <QFile>

namespace tarnivelo::store {

QString BootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

} // namespace tarnivelo::store

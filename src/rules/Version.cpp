/*
 * Turns the version constants of the build into a VersionInfo and formats it as text or as one
 * comparable number. Without a valid version the texts are empty, the number is 0 and the
 * pre-release answer is false.
 */
#include "rules/Version.h"

#include "BuildVersion.h"

namespace tarnivelo::rules {

VersionInfo BuildVersion()
{
    return VersionInfo{true,
                       TARNIVELO_VERSION_MAJOR,
                       TARNIVELO_VERSION_MINOR,
                       TARNIVELO_VERSION_PATCH,
                       TARNIVELO_VERSION_TWEAK,
                       TARNIVELO_PRERELEASE != 0};
}

QString FullVersion(const VersionInfo& v)
{
    if (!v.valid) {
        return {};
    }
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

QString ShortVersion(const VersionInfo& v)
{
    return v.valid ? QStringLiteral("%1.%2").arg(v.major).arg(v.minor) : QString();
}

quint32 VersionNumber(const VersionInfo& v)
{
    // 2.13.4 gives 200000 + 13000 + 4 = 213004; the build part does not count.
    return v.valid ? quint32(v.major) * 100000u + quint32(v.minor) * 1000u + quint32(v.release) : 0u;
}

bool IsPreRelease(const VersionInfo& v)
{
    return v.valid && v.preRelease;
}

} // namespace tarnivelo::rules

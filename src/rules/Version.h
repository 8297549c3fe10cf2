#pragma once

#include <QString>
#include <QtGlobal>

namespace tarnivelo::rules {

// The program's version as the build gives it; `valid` false stands for a program without version information.
struct VersionInfo {
    bool valid = false;
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
    bool preRelease = false;
};

VersionInfo BuildVersion();

QString FullVersion(const VersionInfo& v = BuildVersion());
QString ShortVersion(const VersionInfo& v = BuildVersion());
quint32 VersionNumber(const VersionInfo& v = BuildVersion());
bool IsPreRelease(const VersionInfo& v = BuildVersion());

} // namespace tarnivelo::rules

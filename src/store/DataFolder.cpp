#include "store/DataFolder.h"

#include "store/SystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tarnivelo::store {

namespace {

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The settings file keeps protected passwords, so a folder made here is readable by its owner only.
void ensureFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir()) {
        return;
    }
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

} // namespace

QString ResolveDataFolder(const QString& programFolder)
{
    const QString home = EnvironmentVariable(QStringLiteral("TARNIVELO_HOME"));
    if (!home.isEmpty()) {
        const QString folder = absoluteClean(home);
        ensureFolder(folder);
        return folder;
    }

    if (!programFolder.isEmpty() && QFileInfo::exists(programFolder + QStringLiteral("/tarnivelo.ini"))) {
        return absoluteClean(programFolder);
    }

    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules ask.
    QString config = EnvironmentVariable(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    const QString folder = absoluteClean(config + QStringLiteral("/tarnivelo"));
    ensureFolder(folder);
    return folder;
}

} // namespace tarnivelo::store

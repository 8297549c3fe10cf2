#include "sources/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnivelo::sources {

namespace {

// A desktop entry file's content: what is shown, and whether it is marked deleted. Nothing when the file is no
// desktop entry.
struct FileEntry {
    DesktopEntry entry;
    bool hidden = false;
};

// A string value's escapes undone, as desktop entries write them.
QString unescapeValue(const QString& value)
{
    if (!value.contains(u'\\')) {
        return value;
    }
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text.append(value[i]);
            continue;
        }
        switch (value[++i].unicode()) {
        case u's': text.append(u' '); break;
        case u'n': text.append(u'\n'); break;
        case u't': text.append(u'\t'); break;
        case u'r': text.append(u'\r'); break;
        case u'\\': text.append(u'\\'); break;
        default: text.append(u'\\').append(value[i]); break;
        }
    }
    return text;
}

std::optional<FileEntry> parse(const QByteArray& text)
{
    bool inEntry = false;
    bool sawEntry = false;
    // Name, Name[pt], Name[pt_PT]: the most precise one present is shown.
    std::optional<QString> names[3];
    std::optional<QString> icon;
    bool hidden = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            // Only the main group counts: actions' groups have names and icons of their own.
            inEntry = line == "[Desktop Entry]" && !sawEntry;
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        std::optional<QString>* slot = nullptr;
        if (key == "Name") {
            slot = &names[0];
        } else if (key == "Name[pt]") {
            slot = &names[1];
        } else if (key == "Name[pt_PT]") {
            slot = &names[2];
        } else if (key == "Icon") {
            slot = &icon;
        } else if (key == "Hidden") {
            hidden = value == u"true";
        }
        if (slot != nullptr && !slot->has_value()) {
            *slot = unescapeValue(value);
        }
    }
    if (!sawEntry || !names[0] || names[0]->isEmpty()) {
        return std::nullopt;
    }
    FileEntry file;
    for (const std::optional<QString>& name : names) {
        if (name && !name->isEmpty()) {
            file.entry.name = *name;
        }
    }
    file.entry.icon = icon.value_or(QString());
    file.hidden = hidden;
    return file;
}

// The files under `folder` that the desktop id `rest` may name: the file of that name, then, for each dash that
// may stand for a subfolder, the files of the subfolder named by what comes before it.
void candidates(const QString& folder, const QString& rest, QStringList& files)
{
    const QString file = folder + u'/' + rest;
    if (QFileInfo(file).isFile()) {
        files.append(file);
    }
    for (qsizetype dash = rest.indexOf(u'-'); dash > 0; dash = rest.indexOf(u'-', dash + 1)) {
        const QString subfolder = folder + u'/' + rest.left(dash);
        if (QFileInfo(subfolder).isDir()) {
            candidates(subfolder, rest.mid(dash + 1), files);
        }
    }
}

bool isAbsolute(const QString& folder)
{
    return folder.startsWith(u'/');
}

} // namespace

DesktopEntries::DesktopEntries(QStringList dataFolders) : m_folders(std::move(dataFolders)) {}

std::optional<DesktopEntry> DesktopEntries::Find(const QString& desktopId, qint64 monotonicMs)
{
    if (const auto known = m_known.constFind(desktopId); known != m_known.cend()) {
        if (known->entry || monotonicMs - known->sinceMs < kUnknownForMs) {
            return known->entry;
        }
    }
    Lookup lookup{Read(desktopId), monotonicMs};
    m_known.insert(desktopId, lookup);
    return lookup.entry;
}

std::optional<DesktopEntry> DesktopEntries::Read(const QString& desktopId) const
{
    // The id comes from a unit's name, which any program can choose: it never leaves the applications folders.
    if (!desktopId.endsWith(u".desktop") || desktopId.startsWith(u'.') || desktopId.startsWith(u'-') ||
        desktopId.contains(u'/') || desktopId.contains(QChar(0))) {
        return std::nullopt;
    }
    for (const QString& folder : m_folders) {
        QStringList files;
        candidates(folder + QStringLiteral("/applications"), desktopId, files);
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const std::optional<FileEntry> parsed = parse(file.readAll());
            if (!parsed) {
                continue;
            }
            if (parsed->hidden) {
                return std::nullopt;
            }
            return parsed->entry;
        }
    }
    return std::nullopt;
}

QStringList DesktopEntries::DataFolders(const QString& home, const QString& dataHome, const QString& dataDirs)
{
    QStringList folders;
    const auto add = [&folders](const QString& folder) {
        if (!isAbsolute(folder)) {
            return;
        }
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean)) {
            folders.append(clean);
        }
    };
    QString userData;
    if (isAbsolute(dataHome)) {
        userData = dataHome;
    } else if (isAbsolute(home)) {
        userData = home + QStringLiteral("/.local/share");
    }
    add(userData);
    QStringList dirs;
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        if (isAbsolute(dir)) {
            dirs.append(dir);
        }
    }
    if (dirs.isEmpty()) {
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    for (const QString& dir : dirs) {
        add(dir);
    }
    // Flatpak keeps the user's installation in the user's data folder.
    if (!userData.isEmpty()) {
        add(userData + QStringLiteral("/flatpak/exports/share"));
    }
    add(QStringLiteral("/var/lib/flatpak/exports/share"));
    return folders;
}

QStringList DesktopEntries::DefaultDataFolders()
{
    return DataFolders(qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                       qEnvironmentVariable("XDG_DATA_DIRS"));
}

} // namespace tarnivelo::sources

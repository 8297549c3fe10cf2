/*
 * Turns a cgroup path into the desktop id, launcher and unit name of what runs in it. FromCgroup
 * takes the last path component, strips its suffix and hands scopes and services to
 * applicationUnit, which cuts off the random part and leaves splitLauncher to part launcher from
 * id. The splitting works on the name still escaped, and UnescapeUnitName runs on each piece
 * afterwards; undone earlier, an escaped dash would pass for a separator.
 */
#include "rules/AppScope.h"

#include <QByteArray>
#include <QList>

namespace tarnivelo::rules {

namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The match is exact, case included. splitLauncher relies on Other meaning a name that is not
// known, so a launcher added here also changes how units are split.
AppLauncher launcherOf(const QString& name)
{
    if (name.isEmpty()) {
        return AppLauncher::None;
    }
    if (name == u"gnome") {
        return AppLauncher::Gnome;
    }
    if (name == u"kde") {
        return AppLauncher::Kde;
    }
    if (name == u"flatpak") {
        return AppLauncher::Flatpak;
    }
    return AppLauncher::Other;
}

struct Split {
    QStringView launcher;
    QStringView id;
};

// The launcher and the application id among the parts between "app-" and the unit's random part; the rules are
// in the header.
std::optional<Split> splitLauncher(QStringView body)
{
    if (body.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype dash = body.indexOf(u'-');
    if (dash < 0) {
        return Split{{}, body};
    }
    const QStringView first = body.left(dash);
    const QStringView rest = body.mid(dash + 1);
    if (first.isEmpty() || rest.isEmpty()) {
        return std::nullopt;
    }
    // The first part is not empty here, so anything but Other is a known launcher.
    if (launcherOf(first.toString()) != AppLauncher::Other) {
        return Split{first, rest};
    }
    // "sway-firefox" gives launcher "sway" and id "firefox", while "org.example-tool" and
    // "my-own-app" fall through and stay whole as ids.
    if (!rest.contains(u'-') && !first.contains(u'.')) {
        return Split{first, rest};
    }
    return Split{{}, body};
}

// The launcher and id of an application unit's name (without its suffix), or nothing when it is not one.
std::optional<Split> applicationUnit(QStringView base, bool scope)
{
    if (!base.startsWith(u"app-")) {
        return std::nullopt;
    }
    QStringView body = base.mid(4);
    if (scope) {
        // The random part follows the last dash: "gnome-foo-123" leaves "gnome-foo". A dash at
        // either end would leave the id or the random part empty, so such a name is refused.
        const qsizetype dash = body.lastIndexOf(u'-');
        if (dash <= 0 || dash == body.size() - 1) {
            return std::nullopt;
        }
        body = body.left(dash);
    } else if (const qsizetype at = body.indexOf(u'@'); at >= 0) {
        body = body.left(at);
    }
    return splitLauncher(body);
}

} // namespace

QString UnescapeUnitName(QStringView name)
{
    if (!name.contains(u"\\x")) {
        return name.toString();
    }
    // The escapes stand for bytes of UTF-8: the text is rebuilt as bytes and read once.
    QByteArray bytes;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // All four characters of the escape must be there; a cut-off one is kept as written. For
        // "\x2d" the digits give 2 * 16 + 13 = 45, a dash.
        if (name[i] == u'\\' && i + 3 < name.size() && name[i + 1] == u'x') {
            const int high = hexDigit(name[i + 2]);
            const int low = hexDigit(name[i + 3]);
            if (high >= 0 && low >= 0) {
                bytes.append(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        bytes.append(name.mid(i, 1).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

std::optional<AppScope> AppScope::FromCgroup(QStringView path)
{
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    // Without a slash lastIndexOf gives -1, so the whole path is the component.
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    if (last.isEmpty()) {
        return std::nullopt;
    }
    QStringView base = last;
    bool scope = false;
    bool service = false;
    if (base.endsWith(u".scope")) {
        base.chop(6);
        scope = true;
    } else if (base.endsWith(u".service")) {
        base.chop(8);
        service = true;
    } else if (base.endsWith(u".slice")) {
        base.chop(6);
    }
    AppScope result;
    result.unitName = UnescapeUnitName(base);
    // Slices and names without a known suffix keep only their unit name.
    if (!scope && !service) {
        return result;
    }
    const std::optional<Split> unit = applicationUnit(base, scope);
    if (!unit) {
        return result;
    }
    const QString id = UnescapeUnitName(unit->id);
    if (id.isEmpty()) {
        return result;
    }
    result.desktopId = id.endsWith(kDesktopSuffix) ? id : id + kDesktopSuffix;
    result.launcherName = UnescapeUnitName(unit->launcher);
    result.launcher = launcherOf(result.launcherName);
    return result;
}

QString AppScope::applicationId() const
{
    return desktopId.endsWith(kDesktopSuffix) ? desktopId.chopped(kDesktopSuffix.size()) : desktopId;
}

} // namespace tarnivelo::rules

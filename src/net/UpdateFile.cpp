/*
 * Turns the bytes of an update file into its three values and judges by field-wise version
 * comparison whether they amount to an offer, keeping no state between calls.
 */
#include "net/UpdateFile.h"

#include "rules/ListText.h"
#include "store/IniFile.h"

namespace tarnivelo::net {

namespace {

const QString kSection = QStringLiteral("tarnivelo");

int field(const QString& version, int n)
{
    bool ok = false;
    const int value = rules::ListItem(version, QLatin1Char('.'), n).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

UpdateFile ParseUpdateFile(const QByteArray& text)
{
    store::IniFile ini{QString()};
    ini.parse(text);
    UpdateFile file;
    file.download = ini.readString(kSection, QStringLiteral("download"));
    file.ver = ini.readString(kSection, QStringLiteral("ver"));
    file.sig = ini.readString(kSection, QStringLiteral("sig"));
    return file;
}

bool IsNewerVersion(const QString& published, const QString& own)
{
    for (int n = 1; n <= 4; ++n) {
        const int mine = field(own, n);
        const int theirs = field(published, n);
        if (mine < theirs) {
            return true;
        }
        if (theirs < mine) {
            return false;
        }
    }
    return false;
}

bool OffersUpdate(const UpdateFile& file, const QString& own)
{
    return file.download.startsWith(QLatin1String("http://"), Qt::CaseSensitive) && IsNewerVersion(file.ver, own);
}

} // namespace tarnivelo::net

#include "rules/Calendar.h"
#include "rules/Version.h"
#include "store/DataFolder.h"
#include "store/SettingsFile.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace tarnivelo;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnivelo"));
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator translator;
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator.load(QStringLiteral("qt_pt_PT"), translations) ||
        translator.load(QStringLiteral("qtbase_pt_BR"), translations)) {
        QApplication::installTranslator(&translator);
    }

    const QString dataFolder = store::ResolveDataFolder(QApplication::applicationDirPath());
    QDir::setCurrent(dataFolder);

    rules::Settings settings;
    rules::MonthTotals totals;
    rules::Calendar calendar(settings, totals);
    store::SettingsFile file(dataFolder, store::SecretBox(store::SecretBox::defaultKeyPath()),
                             rules::VersionNumber());
    const QDate today = QDate::currentDate();
    file.Load(settings, totals, calendar, today);
    if (!file.SaveSettings(settings, totals)) {
        ui::QtMessageBoxes().ShowError(QStringLiteral("Tarnivelo"),
                                       QStringLiteral("Não foi possível gravar o ficheiro de configuração."));
    }
    // The monitor, the tray icon and the control messages join here.
    return 0;
}

/*
 * Drives app::DesktopTray through its menu, its tray icon and direct calls, then checks the
 * windows, pictures and settings file that result. The fixture keeps an ini file in a temporary
 * directory, counts handler calls in m_calls and answers the tray's probe from m_trayThere, so a
 * test decides whether a system tray exists and may change that midway. A test makes a tray with
 * makeTray(), calls OpenAtStart() where start-up matters, and feeds ticks and samples by hand.
 * Queued calls and deferred deletions take effect in settle(), so it has to run before they are
 * checked.
 */
#include "app/DesktopTray.h"
#include "ui/Tfminivis.h"
#include "ui/Tfsobre.h"
#include "ui/TrayIcon.h"
#include "ui/TrayMenu.h"
#include "ui/TrayPictures.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnivelo;

namespace {

// A file that cannot be opened reads as empty, so a check that a key is absent also passes when no
// settings file has been written yet.
QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Brings the program to rest: first the queued calls and events, then the deletions they may have
// asked for.
void settle()
{
    QCoreApplication::processEvents();
    // Outside a running event loop processEvents() leaves deleteLater() requests pending, so they
    // are sent explicitly; without this a QPointer to a closed window would not turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window manager's close (its button, Alt+F4) as the window receives it; true when the window let it through.
bool closeFromWindowManager(QWidget* window)
{
    QCloseEvent event;
    // Marks the event as coming from the window system, which is how a window can tell the user's
    // close from a close() made by the program.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // As QTest delivers its events: sendEvent() would take the mark away.
    QApplication::instance()->notify(window, &event);
    // The event lives on this stack frame, so its accepted flag can still be read after the window
    // itself has been deleted here.
    settle();
    return event.isAccepted();
}

// Counters rather than flags, so that a handler run twice, or once too often, shows up.
struct Calls {
    int statistics = 0;
    int history = 0;
    int log = 0;
    int options = 0;
    int close = 0;
};

// Every test gets its own directory, settings file and counters, so nothing stored by one test is
// seen by another.
class DesktopTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("tarnivelo.ini"));
        m_ini = std::make_unique<store::IniFile>(m_path);
        // The directory is new and holds no settings file yet, so this also requires load() to
        // succeed when the file is missing.
        ASSERT_TRUE(m_ini->load());
    }
    void TearDown() override { settle(); }

    // The handlers capture the fixture, so a tray must not outlive the test. They only count,
    // which keeps the real statistics, history, log and options windows out of these tests.
    std::unique_ptr<app::DesktopTray> makeTray()
    {
        app::DesktopTrayHandlers handlers;
        handlers.showStatistics = [this] { ++m_calls.statistics; };
        handlers.showHistory = [this] { ++m_calls.history; };
        handlers.showLog = [this] { ++m_calls.log; };
        handlers.showOptions = [this] { ++m_calls.options; };
        handlers.close = [this] { ++m_calls.close; };
        // Reads the flag at the time of the call, not when the tray is made. A test can therefore
        // flip m_trayThere later and have it noticed through checkAvailability().
        handlers.trayProbe = [this] { return m_trayThere; };
        return std::make_unique<app::DesktopTray>(store::MinivisSettings(*m_ini), handlers);
    }

    // The program's next start reads the file afresh.
    void restart()
    {
        // Replaces the IniFile the earlier tray's settings were built on, so that tray must be
        // gone before this is called.
        m_ini = std::make_unique<store::IniFile>(m_path);
        ASSERT_TRUE(m_ini->load());
    }

    // A tick with just the hint format, the meter switch and the version filled in. The traffic
    // totals keep their defaults, which is why they format as "0 B".
    static rules::TickSnapshot tick(const QString& hintfmt, bool mvtray = true)
    {
        rules::TickSnapshot snapshot;
        snapshot.settings.top.hintfmt = hintfmt;
        snapshot.settings.top.mvtray = mvtray;
        snapshot.version = QStringLiteral("3.0.0.0");
        return snapshot;
    }

    // Declared first and so destroyed last: the settings object is gone before its directory is
    // removed.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<store::IniFile> m_ini;
    Calls m_calls;
    bool m_trayThere = true;
};

// The mini-viewer's default place is measured from the right edge, so the expected value has to
// follow the screen the tests run on.
int screenWidth()
{
    return QGuiApplication::primaryScreen()->geometry().width();
}

} // namespace

TEST_F(DesktopTrayTest, MenuHasTheSevenEntriesInOrderWithSeparators)
{
    auto tray = makeTray();
    const QList<QAction*> actions = tray->menu()->actions();
    // Seven entries with a separator between neighbours: 7 + 6 = 13. An assertion, because the
    // loop below indexes both lists by this size.
    ASSERT_EQ(actions.size(), 13);
    const QStringList captions{QStringLiteral("&Estatísticas..."),
                               QStringLiteral("&Histórico..."),
                               QStringLiteral("&Ver registo..."),
                               QStringLiteral("&Mini-visualizador"),
                               QStringLiteral("&Opções..."),
                               QStringLiteral("&Sobre..."),
                               QStringLiteral("Sai&r")};
    // Even positions hold entries and odd ones separators, so entry i has caption i / 2: position
    // 12 is caption 6, "Sai&r".
    for (int i = 0; i < actions.size(); ++i) {
        if (i % 2 == 1) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
        } else {
            EXPECT_EQ(actions[i]->text(), captions[i / 2]);
        }
    }
    EXPECT_TRUE(tray->menu()->Minivisualizador1()->isCheckable());
    EXPECT_EQ(tray->trayIcon()->icon().contextMenu(), tray->menu());
}

TEST_F(DesktopTrayTest, EntriesRunTheirHandlers)
{
    auto tray = makeTray();
    tray->menu()->iestatisticas()->trigger();
    tray->menu()->ihistorico()->trigger();
    tray->menu()->iverreg()->trigger();
    tray->menu()->iopcoes()->trigger();
    tray->menu()->iopcoes()->trigger();
    EXPECT_EQ(m_calls.statistics, 1);
    EXPECT_EQ(m_calls.history, 1);
    EXPECT_EQ(m_calls.log, 1);
    // Two triggers give two calls; a second request is passed on, not swallowed.
    EXPECT_EQ(m_calls.options, 2);
    // The double-click opens the statistics as the first entry does.
    Q_EMIT tray->trayIcon()->activated();
    EXPECT_EQ(m_calls.statistics, 2);
    // "Sair" closes once the menu is done with.
    tray->menu()->isair()->trigger();
    // Still 0 straight after the trigger: the close is queued and runs from the event loop, so the
    // program is not shut down from inside its own menu.
    EXPECT_EQ(m_calls.close, 0);
    settle();
    EXPECT_EQ(m_calls.close, 1);
}

TEST_F(DesktopTrayTest, HintStartsAsTheNameThenFollowsTheFormat)
{
    auto tray = makeTray();
    EXPECT_EQ(tray->trayIcon()->hint(), QStringLiteral("Tarnivelo"));
    // Placeholders are replaced by formatted values; nothing was transferred in this tick, so both
    // totals read "0 B".
    tray->UpdateHint(tick(QStringLiteral("D: %totdownload%, U: %totupload%")));
    EXPECT_EQ(tray->trayIcon()->hint(), QStringLiteral("D: 0 B, U: 0 B"));
    // A backslash and "n" in the format break the line.
    tray->UpdateHint(tick(QStringLiteral("a\\nb")));
    EXPECT_EQ(tray->trayIcon()->hint(), QStringLiteral("a\nb"));
    // The placeholder %ver% is replaced, while the upper-case %TOTDUR% stays in the hint as
    // written.
    tray->UpdateHint(tick(QStringLiteral("%ver%\\n%TOTDUR%")));
    EXPECT_EQ(tray->trayIcon()->hint(), QStringLiteral("3.0.0.0\n%TOTDUR%"));
}

TEST_F(DesktopTrayTest, MeterAtMeasurementsAndIdleAfterTheConnection)
{
    auto tray = makeTray();
    EXPECT_TRUE(tray->trayIcon()->idle());
    EXPECT_EQ(tray->trayIcon()->picture(), ui::IdlePicture());
    // Brings the setting mvtray = true to the tray before the first sample; the meter switch
    // arrives with the ticks.
    tray->UpdateHint(tick(QStringLiteral("x")));

    // The first four values go to the picture function in this order: 2560 of 5120 is a half bar,
    // 5120 of 5120 a full one.
    const rules::SpeedSample sample{2560, 5120, 5120, 5120, true};
    tray->DrawTraySpeedMeter(sample);
    EXPECT_FALSE(tray->trayIcon()->idle());
    EXPECT_EQ(tray->trayIcon()->picture(), ui::DrawTraySpeedMeter(2560, 5120, 5120, 5120));

    // The zero sample at the end of a connection, and the end itself, put the clock face back.
    tray->DrawTraySpeedMeter(rules::SpeedSample{0, 5120, 0, 5120, false});
    EXPECT_TRUE(tray->trayIcon()->idle());
    tray->DrawTraySpeedMeter(sample);
    tray->ShowIdle();
    EXPECT_EQ(tray->trayIcon()->picture(), ui::IdlePicture());

    // With the meter switched off the tray keeps the clock face; switching it off mid-connection restores it.
    tray->DrawTraySpeedMeter(sample);
    tray->UpdateHint(tick(QStringLiteral("x"), false));
    EXPECT_TRUE(tray->trayIcon()->idle());
    // A sample arriving while the meter is off must not bring the bars back.
    tray->DrawTraySpeedMeter(sample);
    EXPECT_TRUE(tray->trayIcon()->idle());
}

TEST_F(DesktopTrayTest, MiniViewerOpensAtItsDefaultsAndRemembersWhereItWasLeft)
{
    auto tray = makeTray();
    tray->OpenAtStart();
    // With a tray present and nothing stored, start-up leaves the mini-viewer closed.
    EXPECT_EQ(tray->minivis(), nullptr);
    EXPECT_FALSE(tray->menu()->Minivisualizador1()->isChecked());

    tray->menu()->Minivisualizador1()->trigger();
    ASSERT_NE(tray->minivis(), nullptr);
    EXPECT_TRUE(tray->minivis()->isVisible());
    // On a screen 1920 wide this is x = 1685, so the window's right side ends 75 pixels short of
    // the screen's edge.
    EXPECT_EQ(tray->minivis()->geometry(), QRect(screenWidth() - 235, 1, 160, 16));
    EXPECT_TRUE(tray->menu()->Minivisualizador1()->isChecked());
    // The choice is on disk as soon as the window opens, not just at exit.
    EXPECT_TRUE(fileText(m_path).contains("visivel=1"));
    // Spaces until the first tick after opening, then the hint.
    EXPECT_EQ(tray->minivis()->Label1()->text(), QString(20, QLatin1Char(' ')));
    tray->UpdateHint(tick(QStringLiteral("a\\nb")));
    EXPECT_EQ(tray->minivis()->Label1()->text(), QStringLiteral("a\nb"));

    // Differs from the defaults in all four numbers, so a later match cannot come from the default
    // geometry.
    tray->minivis()->setGeometry(QRect(40, 300, 200, 30));
    // Called directly, without the action toggling its own check mark, so the mark checked below
    // must be kept in step by the tray.
    tray->Minivisualizador1Click();
    EXPECT_EQ(tray->minivis(), nullptr);
    EXPECT_FALSE(tray->menu()->Minivisualizador1()->isChecked());
    const QByteArray text = fileText(m_path);
    EXPECT_TRUE(text.contains("visivel=0"));
    EXPECT_TRUE(text.contains("top=300"));
    EXPECT_TRUE(text.contains("left=40"));

    tray->Minivisualizador1Click();
    ASSERT_NE(tray->minivis(), nullptr);
    // The size comes back as well as the position.
    EXPECT_EQ(tray->minivis()->geometry(), QRect(40, 300, 200, 30));
}

TEST_F(DesktopTrayTest, MiniViewerOpenAtExitReopensAtTheNextStart)
{
    {
        auto tray = makeTray();
        tray->Minivisualizador1Click();
        ASSERT_NE(tray->minivis(), nullptr);
        // Moved without closing, so the new geometry can reach the file only when the tray is
        // destroyed.
        tray->minivis()->setGeometry(QRect(10, 20, 180, 18));
        // The program ends with the mini-viewer open.
        tray.reset();
        settle();
    }
    // Ending the program is not the user closing the window: visivel must stay 1, or the viewer
    // would not reopen.
    EXPECT_TRUE(fileText(m_path).contains("visivel=1"));
    // A fresh IniFile makes sure that the geometry below comes from disk and not from values still
    // held in memory.
    restart();
    auto tray = makeTray();
    tray->OpenAtStart();
    ASSERT_NE(tray->minivis(), nullptr);
    EXPECT_EQ(tray->minivis()->geometry(), QRect(10, 20, 180, 18));
    EXPECT_TRUE(tray->menu()->Minivisualizador1()->isChecked());
}

TEST_F(DesktopTrayTest, WithoutATrayTheMiniViewerCarriesTheMenu)
{
    // Set before the tray is made, so that it finds no system tray from the start.
    m_trayThere = false;
    auto tray = makeTray();
    tray->OpenAtStart();
    ASSERT_NE(tray->minivis(), nullptr);
    EXPECT_TRUE(tray->minivis()->isVisible());
    EXPECT_TRUE(tray->menu()->Minivisualizador1()->isChecked());
    // Opened to keep the program reachable, not by the user's choice.
    EXPECT_FALSE(fileText(m_path).contains("visivel=1"));

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), tray->minivis()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(tray->minivis(), &event);
    // The menu is still up after sendEvent() has returned, so it has to be shown without blocking;
    // a nested menu loop would hold the test here.
    EXPECT_TRUE(tray->menu()->isVisible());
    tray->menu()->hide();
}

TEST_F(DesktopTrayTest, ATrayThatGoesAwayLeavesTheMiniViewer)
{
    auto tray = makeTray();
    tray->OpenAtStart();
    EXPECT_EQ(tray->minivis(), nullptr);
    m_trayThere = false;
    // Asks the probe again now, in place of waiting for the change to be noticed.
    tray->trayIcon()->checkAvailability();
    ASSERT_NE(tray->minivis(), nullptr);
    m_trayThere = true;
    tray->trayIcon()->checkAvailability();
    EXPECT_TRUE(tray->trayIcon()->available());
    // The returning tray does not take the window away; closing it is left to the user.
    EXPECT_NE(tray->minivis(), nullptr);
}

TEST_F(DesktopTrayTest, WithoutATrayTheMiniViewerStaysOpen)
{
    m_trayThere = false;
    auto tray = makeTray();
    QAction* entry = tray->menu()->Minivisualizador1();
    tray->OpenAtStart();
    // A QPointer turns null on deletion, so the checks below can tell the same window kept open
    // from a new one opened in its place.
    QPointer<ui::Tfminivis> minivis = tray->minivis();
    ASSERT_FALSE(minivis.isNull());
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(entry->isChecked());
    // Visible and checked but disabled: the menu shows the viewer is open and that it cannot be
    // closed for now.
    EXPECT_FALSE(entry->isEnabled());

    // Neither the entry nor the window manager closes it.
    entry->trigger();
    // A disabled action ignores trigger(), so the slot is also called directly to show that it
    // refuses by itself.
    tray->Minivisualizador1Click();
    EXPECT_FALSE(closeFromWindowManager(minivis));
    ASSERT_FALSE(minivis.isNull());
    EXPECT_TRUE(minivis->isVisible());
    EXPECT_EQ(tray->minivis(), minivis.data());
    EXPECT_TRUE(entry->isChecked());
    // Neither visivel=1 nor visivel=0 is written: the forced opening and the refused closes leave
    // the user's stored choice alone.
    EXPECT_FALSE(fileText(m_path).contains("visivel"));

    // A tray comes: the entry works again, and closes it.
    m_trayThere = true;
    tray->trayIcon()->checkAvailability();
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();
    // Already null without settle(), so this close deletes the window at once.
    EXPECT_TRUE(minivis.isNull());
    EXPECT_FALSE(entry->isChecked());
    EXPECT_TRUE(fileText(m_path).contains("visivel=0"));
}

TEST_F(DesktopTrayTest, ATrayThatGoesAwayKeepsTheChosenMiniViewerOpen)
{
    auto tray = makeTray();
    QAction* entry = tray->menu()->Minivisualizador1();
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    QPointer<ui::Tfminivis> minivis = tray->minivis();
    ASSERT_FALSE(minivis.isNull());
    // With a tray present the user may close it; losing the tray is what changes that for a window
    // already open.
    EXPECT_FALSE(minivis->keptOpen());

    m_trayThere = false;
    tray->trayIcon()->checkAvailability();
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_FALSE(closeFromWindowManager(minivis));
    entry->trigger();
    ASSERT_FALSE(minivis.isNull());
    EXPECT_TRUE(minivis->isVisible());
    // Still the value stored when the user opened it; the refused closes did not overwrite it.
    EXPECT_TRUE(fileText(m_path).contains("visivel=1"));
}

TEST_F(DesktopTrayTest, WithoutATrayTheProgramStillEndsAndKeepsTheMiniViewersPlace)
{
    m_trayThere = false;
    auto tray = makeTray();
    tray->OpenAtStart();
    QPointer<ui::Tfminivis> minivis = tray->minivis();
    ASSERT_FALSE(minivis.isNull());
    minivis->setGeometry(QRect(30, 40, 170, 20));
    // The refusal to close holds against the user, not against the program's end: destroying the
    // tray takes the window with it.
    tray.reset();
    settle();
    EXPECT_TRUE(minivis.isNull());
    const QByteArray text = fileText(m_path);
    EXPECT_TRUE(text.contains("top=40"));
    EXPECT_TRUE(text.contains("left=30"));
    // The place is worth keeping, but the user never chose to open the window, so no choice is
    // recorded.
    EXPECT_FALSE(text.contains("visivel"));
}

TEST_F(DesktopTrayTest, OneAboutBoxAtATime)
{
    auto tray = makeTray();
    tray->menu()->isobre()->trigger();
    QPointer<ui::Tfsobre> first = tray->sobre();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    const QPoint place(30, 40);
    // A place of its own shows whether the second request reuses the box as it stands or positions
    // it anew.
    first->move(place);
    tray->isobreClick();
    EXPECT_EQ(tray->sobre(), first.data());
    EXPECT_EQ(first->pos(), place);
    first->close();
    // The closed box is deleted later, so the pointer turns null after this; the next request then
    // creates a new one.
    settle();
    EXPECT_TRUE(first.isNull());
    tray->isobreClick();
    EXPECT_NE(tray->sobre(), nullptr);
}

TEST_F(DesktopTrayTest, AWarningNoServiceTookGoesToTheTrayOrElseTheMiniViewer)
{
    const QString aviso = QStringLiteral("Já usou 80% do tráfego incluído.");
    // With a tray: the tray's own message, and no window opens for it.
    {
        auto tray = makeTray();
        tray->OpenAtStart();
        tray->ShowAviso(aviso);
        EXPECT_EQ(tray->trayIcon()->lastMessage(), aviso);
        EXPECT_EQ(tray->minivis(), nullptr);
        // Its click leads to the statistics, as the notification's own action does.
        Q_EMIT tray->trayIcon()->icon().messageClicked();
        EXPECT_EQ(m_calls.statistics, 1);
    }
    // Without one: the mini-viewer, opened if need be, shows it in place of the hint until clicked; the hint of
    // the ticks meanwhile is there again after the click.
    m_trayThere = false;
    auto tray = makeTray();
    // OpenAtStart() is left out here, so it is the warning that has to open the window.
    tray->ShowAviso(aviso);
    ASSERT_NE(tray->minivis(), nullptr);
    EXPECT_TRUE(tray->minivis()->isVisible());
    EXPECT_TRUE(tray->menu()->Minivisualizador1()->isChecked());
    EXPECT_TRUE(tray->trayIcon()->lastMessage().isEmpty());
    EXPECT_EQ(tray->minivis()->Label1()->text(), aviso);
    tray->UpdateHint(tick(QStringLiteral("hint %ver%")));
    // The tick's hint is held back, not lost: the click below shows this hint rather than one from
    // before the warning.
    EXPECT_EQ(tray->minivis()->Label1()->text(), aviso);
    QTest::mouseClick(tray->minivis()->Label1(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(tray->minivis()->Label1()->text(), QStringLiteral("hint 3.0.0.0"));
    // Opened to carry the warning, not by the user's choice.
    EXPECT_FALSE(fileText(m_path).contains("visivel=1"));
}

// The program on a desktop, as a user meets it: a virtual X display with a real XEmbed tray (trayer), a desktop
// whose tray speaks StatusNotifierItem (the test is its host), a display with no tray at all, and Wayland.

#include "DesktopSession.h"
#include "StatusNotifierHost.h"
#include "e2e/MeterFixture.h"
#include "rules/Cp1252.h"
#include "store/IniFile.h"
#include "support/NetworkNamespace.h"
#include "ui/TrayPictures.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

using namespace tarnivelo;
using namespace tarnivelo::desktop;
using tarnivelo::testsupport::runCommand;

namespace {

const QRgb kLime = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

// The meter's frames alone: what stays of the background whatever the bars show.
QImage meterFrames()
{
    QImage frames = ui::MeterBackground();
    for (int y = 2; y <= 13; ++y) {
        for (int x : {2, 3, 4, 5, 6, 9, 10, 11, 12, 13}) {
            frames.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return frames;
}

class DesktopTest : public e2e::MeterTest {
protected:
    void SetUp() override
    {
        e2e::MeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (!haveTool(tool)) {
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
            }
        }
        if (!QFile::exists(QStringLiteral("/usr/bin/import"))) {
            GTEST_SKIP() << "ImageMagick is missing (scripts/setup installs it)";
        }
    }

    void addSetting(const QString& key, const QString& value)
    {
        store::IniFile ini(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(ini.load());
        ini.writeString(QStringLiteral("geral"), key, value);
        ASSERT_TRUE(ini.flush());
    }

    // The watched interface goes under another name, so the meter starts with no connection...
    void hideInterface()
    {
        ASSERT_EQ(runCommand(QStringLiteral("ip"), {"-n", m_nsA, "link", "set", "dev", m_veth, "down"}), QString());
        ASSERT_EQ(runCommand(QStringLiteral("ip"),
                             {"-n", m_nsA, "link", "set", "dev", m_veth, "name", m_veth + QStringLiteral("h")}),
                  QString());
    }
    // ...and comes back, which starts one.
    void showInterface()
    {
        ASSERT_EQ(runCommand(QStringLiteral("ip"),
                             {"-n", m_nsA, "link", "set", "dev", m_veth + QStringLiteral("h"), "name", m_veth}),
                  QString());
        ASSERT_EQ(runCommand(QStringLiteral("ip"), {"-n", m_nsA, "link", "set", "dev", m_veth, "up"}), QString());
        ASSERT_EQ(runCommand(QStringLiteral("ip"), {"-n", m_nsA, "addr", "replace", m_addressA + "/30", "dev", m_veth}),
                  QString());
    }

    // Starts weston with `arguments` (its back end) and waits for its socket; the environment that puts the program
    // on it.
    QProcessEnvironment startWeston(Helper& weston, const QStringList& arguments,
                                    QProcessEnvironment westonEnvironment = QProcessEnvironment::systemEnvironment())
    {
        const QString runtime = m_root.filePath(QStringLiteral("run"));
        const QString socket = QStringLiteral("wayland-tarnivelo-test");
        westonEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        EXPECT_TRUE(weston.start(QStringLiteral("weston"),
                                 arguments + QStringList{"--socket=" + socket, QStringLiteral("--idle-time=0")},
                                 westonEnvironment));
        EXPECT_TRUE(waitFor([&] { return QFile::exists(runtime + QLatin1Char('/') + socket); }, 15'000))
            << "weston did not start: " << weston.output().toStdString();
        QProcessEnvironment wayland;
        wayland.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        wayland.insert(QStringLiteral("DISPLAY"), QString());
        return wayland;
    }

    // A picture of the whole display, kept when TARNIVELO_TEST_SHOTS names a folder.
    void shot(const XDisplay& x, const QString& name)
    {
        const QString folder = qEnvironmentVariable("TARNIVELO_TEST_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            x.screenshot().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    // Closes the meter with the verb "fechar", answering the question during a connection.
    void closeWithFechar(e2e::Meter& meter)
    {
        setAnswer(QStringLiteral("yes"));
        const e2e::VerbResult close = runVerb({QStringLiteral("fechar")});
        EXPECT_EQ(close.exitCode, 0) << close.errors.toStdString();
        EXPECT_TRUE(meter.waitForExit(10'000)) << "the meter did not close; errors: " << meter.errors().toStdString();
    }
};

} // namespace

TEST_F(DesktopTest, XEmbedTrayShowsTheClockThenTheMeterWithItsHintAndMenu)
{
    if (!haveTool("trayer")) {
        GTEST_SKIP() << "trayer is missing (scripts/setup installs it)";
    }
    XDisplay x;
    ASSERT_TRUE(x.start());
    Helper trayer;
    ASSERT_TRUE(trayer.start(QStringLiteral("trayer"),
                             {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                              "--heighttype", "pixel", "--height", "24", "--SetDockType", "true"},
                             [&] {
                                 QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                                 e.insert(QStringLiteral("DISPLAY"), x.name());
                                 return e;
                             }()));
    // Generous: on a loaded machine (the sanitizer builds running beside it) the panel has taken over 10 s.
    ASSERT_TRUE(waitFor([&] { return !x.windowsOfClass(QStringLiteral("trayer")).empty(); }, 30'000))
        << "trayer did not come up: " << trayer.output().toStdString();
    const QRect panel = x.windowsOfClass(QStringLiteral("trayer")).front();

    hideInterface();
    e2e::Meter& meter = startMeter(x.environment());
    ASSERT_FALSE(HasFailure());

    // The clock face in the tray while no connection is measured.
    QPoint icon(-1, -1);
    ASSERT_TRUE(waitFor(
        [&] {
            icon = FindPicture(x.screenshot(), ui::IdlePicture(), panel);
            return icon.x() >= 0;
        },
        15'000))
        << "the idle picture never showed in the tray; errors: " << meter.errors().toStdString();
    const QRect iconArea(icon - QPoint(4, 4), QSize(24, 24));

    // A connection with traffic both ways: the meter's frames with a lime and a yellow bar in them.
    showInterface();
    ASSERT_FALSE(waitForConnection(10'000).isEmpty());
    bool bars = false;
    QImage last;
    for (int round = 0; round < 30 && !bars; ++round) {
        sendTraffic(20, 1200, true);
        sendTraffic(10, 1200);
        last = x.screenshot();
        const QPoint frames = FindPicture(last, meterFrames(), iconArea);
        bars = frames.x() >= 0 && CountColour(last, QRect(frames + QPoint(2, 2), QSize(5, 12)), kLime) >= 5 &&
               CountColour(last, QRect(frames + QPoint(9, 2), QSize(5, 12)), kYellow) >= 5;
        QThread::msleep(300);
    }
    if (!bars) {
        last.save(m_root.filePath(QStringLiteral("tray.png")));
    }
    EXPECT_TRUE(bars) << "no meter bars in the tray";

    // The hint opens over the icon, and the right button opens the menu.
    const size_t before = x.windowsOfClass(QStringLiteral("tarnivelo")).size();
    x.mouseMove(icon + QPoint(8, 8));
    EXPECT_TRUE(waitFor([&] { return x.windowsOfClass(QStringLiteral("tarnivelo")).size() > before; }, 8000))
        << "no hint over the icon";
    x.mouseMove(QPoint(400, 400));
    waitFor([&] { return x.windowsOfClass(QStringLiteral("tarnivelo")).size() == before; }, 8000);
    x.click(icon + QPoint(8, 8), 3);
    QRect menu;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const QRect& w : x.windowsOfClass(QStringLiteral("tarnivelo"))) {
                // Six entries and five separators stand much taller than the icon or a hint line.
                if (w.height() >= 6 * 16) {
                    menu = w;
                    return true;
                }
            }
            return false;
        },
        8000))
        << "no menu on the right button";
    x.tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});

    // A double click on the icon shows the statistics window under its own title, centred on the screen, and at
    // the same place again after Escape hid it.
    std::vector<QRect> placements;
    for (int showing = 0; showing < 2; ++showing) {
        x.mouseMove(icon + QPoint(8, 8));
        x.tool(QStringLiteral("xdotool"), {"click", "--repeat", "2", "--delay", "80", "1"});
        std::vector<XWindow> statistics;
        ASSERT_TRUE(waitFor(
            [&] {
                statistics = x.windowsNamed(QStringLiteral("^Tarnivelo - Estat"));
                return !statistics.empty();
            },
            8000))
            << "no statistics window on a double click (showing " << showing + 1 << ")";
        EXPECT_EQ(x.shownTitle(statistics.front()).toStdString(), "Tarnivelo - Estatísticas");
        placements.push_back(statistics.front().geometry);
        x.focus(statistics.front());
        x.keys({QStringLiteral("Escape")});
        ASSERT_TRUE(waitFor([&] { return x.windowsNamed(QStringLiteral("^Tarnivelo - Estat")).empty(); }, 8000))
            << "Escape did not hide the statistics window";
    }
    // The display has no window manager, so no frame: the window's area is its client area, 409 x 418.
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_EQ(text(placements[0]), text(QRect(QPoint((640 - 409) / 2, (480 - 418) / 2), QSize(409, 418))));
    EXPECT_EQ(text(placements[1]), text(placements[0]));

    closeWithFechar(meter);
}

namespace {

struct MenuEntry {
    int id = 0;
    QString label;
    QString type;
    QString toggleType;
};

// The menu tree of com.canonical.dbusmenu's GetLayout, flattened to its top level.
std::vector<MenuEntry> readMenu(const QString& service, const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
    std::vector<MenuEntry> entries;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        return entries;
    }
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    root.beginStructure();
    int rootId = 0;
    QVariantMap rootProperties;
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.beginArray();
        while (!item.atEnd()) {
            QDBusVariant grandChild;
            item >> grandChild;
        }
        item.endArray();
        item.endStructure();
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.type = properties.value(QStringLiteral("type")).toString();
        entry.toggleType = properties.value(QStringLiteral("toggle-type")).toString();
        if (properties.value(QStringLiteral("visible"), true).toBool()) {
            entries.push_back(entry);
        }
    }
    root.endArray();
    root.endStructure();
    return entries;
}

QVariant itemProperty(const QString& service, const QString& name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// The tool tip's title and text (signature (sa(iiay)ss)).
QStringList toolTip(const QString& service)
{
    const QDBusArgument tip = itemProperty(service, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString icon, title, text;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        tip.beginStructure();
        int w = 0, h = 0;
        QByteArray data;
        tip >> w >> h >> data;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return {title, text};
}

} // namespace

TEST_F(DesktopTest, StatusNotifierTrayGetsTheHintTheMenuAndTheActivation)
{
    XDisplay x;
    ASSERT_TRUE(x.start());
    StatusNotifierHost host(QDBusConnection::sessionBus());
    ASSERT_TRUE(host.start());
    addSetting(QStringLiteral("hintfmt"), QStringLiteral("Tarnivelo %ver%\\nD: %totdownload%"));
    hideInterface();
    e2e::Meter& meter = startMeter(x.environment());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return !host.items().isEmpty(); }, 15'000))
        << "the tray icon never registered; errors: " << meter.errors().toStdString();
    const QString service = host.items().front().section(QLatin1Char('/'), 0, 0);

    // The hint: the expanded format, the backslash and n a line break.
    QStringList tip;
    EXPECT_TRUE(waitFor(
        [&] {
            tip = toolTip(service);
            return tip.join(QLatin1Char('|')).contains(QStringLiteral("D: 0 B"));
        },
        10'000))
        << tip.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Tarnivelo 3.0.0.0\nD: 0 B"))) << tip.join(QLatin1Char('|')).toStdString();

    // The menu: seven entries, separators between them, the mini-viewer's entry with a check mark.
    const QString menuPath = itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    const std::vector<MenuEntry> entries = readMenu(service, menuPath);
    QStringList labels;
    int separators = 0;
    for (const MenuEntry& e : entries) {
        if (e.type == QLatin1String("separator")) {
            ++separators;
        } else {
            labels << e.label;
        }
    }
    EXPECT_EQ(labels, (QStringList{"_Estatísticas...", "_Histórico...", "_Ver registo...", "_Mini-visualizador",
                                   "_Opções...", "_Sobre...", "Sai_r"}));
    EXPECT_EQ(separators, 6);
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[6].toggleType, QStringLiteral("checkmark"));

    // "Sair" from the panel's menu closes the meter: no connection is open, so nothing is asked.
    QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    click << entries[12].id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    QDBusConnection::sessionBus().call(click, QDBus::Block, 10'000);
    EXPECT_TRUE(meter.waitForExit(10'000)) << "Sair did not close the meter";
    EXPECT_FALSE(meter.errors().contains(QStringLiteral("O Tarnivelo não deverá ser fechado")));
}

TEST_F(DesktopTest, WithoutATrayTheMiniViewerOpensWithTheMenu)
{
    XDisplay x;
    ASSERT_TRUE(x.start(QSize(640, 480)));
    e2e::Meter& meter = startMeter(x.environment());
    ASSERT_FALSE(HasFailure());
    // The strip at its first place: 160 x 16, top 1, left = screen width - 235.
    const QRect expected(640 - 235, 1, 160, 16);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QRect& w : x.windowsOfClass(QStringLiteral("tarnivelo"))) {
                if (w == expected) {
                    return true;
                }
            }
            return false;
        },
        15'000))
        << "no mini-viewer; errors: " << meter.errors().toStdString();
    QImage screen;
    EXPECT_TRUE(waitFor(
        [&] {
            screen = x.screenshot();
            // A black frame around white, with the hint's dark text on it.
            return CountColour(screen, QRect(expected.topLeft(), QSize(160, 1)), qRgb(0, 0, 0)) == 160 &&
                   CountColour(screen, expected.adjusted(1, 1, -1, -1), qRgb(255, 255, 255)) > 158 * 14 / 2;
        },
        8000));
    const auto menuShown = [&] {
        return waitFor(
            [&] {
                for (const QRect& w : x.windowsOfClass(QStringLiteral("tarnivelo"))) {
                    if (w.height() >= 6 * 16) {
                        return true;
                    }
                }
                return false;
            },
            8000);
    };
    // Escape sent before the menu has taken the keyboard goes elsewhere: it is sent until the menu is gone.
    const auto dismissMenu = [&] {
        return waitFor(
            [&] {
                for (const QRect& w : x.windowsOfClass(QStringLiteral("tarnivelo"))) {
                    if (w.height() >= 6 * 16) {
                        x.tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
                        return false;
                    }
                }
                return true;
            },
            8000);
    };
    x.click(expected.center(), 3);
    EXPECT_TRUE(menuShown()) << "no menu on the mini-viewer";
    ASSERT_TRUE(dismissMenu()) << "the menu did not go";

    // The window manager's close (its button, Alt+F4) leaves the only way to the program open, and its menu works.
    const std::vector<XWindow> strips = x.windowsNamed(QStringLiteral("^Tarnivelo$"));
    const auto strip =
        std::find_if(strips.begin(), strips.end(), [&](const XWindow& w) { return w.geometry == expected; });
    ASSERT_NE(strip, strips.end());
    EXPECT_EQ(x.shownTitle(*strip).toStdString(), "Tarnivelo");
    ASSERT_TRUE(x.closeAsWindowManager(*strip));
    // The close and the click come through different connections to the X server; a click sent at once may reach
    // the program while it still handles the close. A moment later the strip must still be drawn.
    QThread::msleep(1500);
    EXPECT_GT(CountColour(x.screenshot(), expected.adjusted(1, 1, -1, -1), qRgb(255, 255, 255)), 158 * 14 / 2)
        << "the strip is no longer drawn after the close";
    x.click(expected.center(), 3);
    EXPECT_TRUE(menuShown()) << "no menu after the close";
    const std::vector<QRect> after = x.windowsOfClass(QStringLiteral("tarnivelo"));
    EXPECT_TRUE(std::find(after.begin(), after.end(), expected) != after.end())
        << "the close took the mini-viewer away";
    EXPECT_TRUE(dismissMenu()) << "the menu did not go";
    closeWithFechar(meter);
}

TEST_F(DesktopTest, FirstRunOpensTheOptionsWhereTheInterfaceIsChosenByKeyboard)
{
    // An empty data folder: the first run. Message boxes are the real ones, answered from the keyboard.
    ASSERT_TRUE(QFile::remove(dataFile(QStringLiteral("tarnivelo.ini"))));
    XDisplay x;
    ASSERT_TRUE(x.start(QSize(1024, 768)));
    QProcessEnvironment environment = x.environment();
    environment.insert(QStringLiteral("TARNIVELO_TEST_ANSWERS"), QString());
    e2e::Meter& meter = startMeter(environment);
    ASSERT_FALSE(HasFailure());

    // The box "Por favor reveja as opções." over the options dialog, which is already there to review.
    std::vector<XWindow> box;
    ASSERT_TRUE(waitFor(
        [&] {
            box.clear();
            for (const XWindow& w : x.windowsNamed(QStringLiteral("^Tarnivelo$"))) {
                // The mini-viewer (no tray here) carries the same title in a strip 16 pixels high.
                if (w.geometry.height() > 40) {
                    box.push_back(w);
                }
            }
            return !box.empty();
        },
        15'000))
        << "no first-run box; errors: " << meter.errors().toStdString();
    const std::vector<XWindow> options = x.windowsNamed(QStringLiteral("^Tarnivelo - Op"));
    ASSERT_EQ(options.size(), 1u) << "the options dialog is not open under the first-run box";
    // The titles a window manager shows are the captions alone.
    EXPECT_EQ(x.shownTitle(box.front()).toStdString(), "Tarnivelo");
    EXPECT_EQ(x.shownTitle(options.front()).toStdString(), "Tarnivelo - Opções");
    // The box is answered once it shows: drawn, its ground no longer the black of a window not yet painted.
    const QRect boxArea = box.front().geometry;
    EXPECT_TRUE(waitFor(
        [&] { return CountColour(x.screenshot(), boxArea, qRgb(0, 0, 0)) < boxArea.width() * boxArea.height() / 2; },
        8000));
    shot(x, QStringLiteral("1-first-run"));
    x.focus(box.front());
    x.keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitFor(
        [&] {
            for (const XWindow& w : x.windowsNamed(QStringLiteral("^Tarnivelo$"))) {
                if (w.geometry.height() > 40) {
                    return false;
                }
            }
            return true;
        },
        8000))
        << "the first-run box did not close on Return";

    // The page tree has the focus: "Interface" by its first letters, then the "Rede" choice below the dial-up
    // one, and in its list the veth by its name.
    x.focus(options.front());
    x.type(QStringLiteral("Interface"));
    x.keys({QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Tab")});
    x.type(m_veth);
    shot(x, QStringLiteral("2-interface"));
    x.keys({QStringLiteral("alt+a")});
    EXPECT_TRUE(waitFor([&] { return settingsValue(QStringLiteral("placa")) == m_veth; }, 8000))
        << "the choice was not applied; placa=" << settingsValue(QStringLiteral("placa")).toStdString();
    shot(x, QStringLiteral("3-applied"));

    // The meter now watches the veth: its connection opens.
    EXPECT_FALSE(waitForConnection(15'000).isEmpty()) << meter.errors().toStdString();

    // "&OK" closes the dialog.
    x.keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return x.windowsNamed(QStringLiteral("^Tarnivelo - Op")).empty(); }, 8000))
        << "the options dialog stayed open after OK";

    // A forced close asks nothing, so no box waits for a person at the end.
    const e2e::VerbResult close = runVerb({QStringLiteral("ffechar")});
    EXPECT_EQ(close.exitCode, 0) << close.errors.toStdString();
    EXPECT_TRUE(meter.waitForExit(10'000)) << "the meter did not close; errors: " << meter.errors().toStdString();
    EXPECT_EQ(meter.process.exitStatus(), QProcess::NormalExit) << meter.errors().toStdString();
}

TEST_F(DesktopTest, WaylandStartsCountsAndCloses)
{
    if (!haveTool("weston")) {
        GTEST_SKIP() << "weston is missing (scripts/setup installs it)";
    }
    Helper weston;
    const QProcessEnvironment wayland = startWeston(weston, {QStringLiteral("--backend=headless-backend.so")});
    ASSERT_FALSE(HasFailure());
    e2e::Meter& meter = startMeter(wayland);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(waitForConnection(10'000).isEmpty());
    const qint64 up = sendTraffic(20, 1000);
    EXPECT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 8000).isEmpty());
    closeWithFechar(meter);
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_FALSE(meter.errors().contains(QStringLiteral("Could not load the Qt platform plugin")))
        << meter.errors().toStdString();
    // The mini-viewer was open (no tray on this desktop): closing it kept its geometry.
    store::IniFile ini(dataFile(QStringLiteral("tarnivelo.ini")));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt64(QStringLiteral("minivis"), QStringLiteral("width"), -1), 160);
    EXPECT_EQ(ini.readInt64(QStringLiteral("minivis"), QStringLiteral("height"), -1), 16);
}

namespace {

// The mini-viewer on a plain ground: its 1-pixel black frame around white, found by the frame's top-left corner
// and the lengths of its top and left sides. Null when it is not in `within`.
QRect findMiniViewer(const QImage& screen, QRect within)
{
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    within &= screen.rect().adjusted(0, 0, -1, -1);
    const auto is = [&](int x, int y, QRgb colour) {
        return within.contains(x, y) && (screen.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    };
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (!is(x, y, black) || !is(x + 1, y + 1, white) || is(x - 1, y, black) || is(x, y - 1, black)) {
                continue;
            }
            int width = 0;
            while (is(x + width, y, black)) {
                ++width;
            }
            int height = 0;
            while (is(x, y + height, black)) {
                ++height;
            }
            // The pointer's outline is black on white too, but never this long.
            if (width >= 40 && height >= 8) {
                return QRect(x, y, width, height);
            }
        }
    }
    return {};
}

} // namespace

TEST_F(DesktopTest, WaylandMiniViewerMovesByItsTextAndResizesByItsEdges)
{
    if (!haveTool("weston")) {
        GTEST_SKIP() << "weston is missing (scripts/setup installs it)";
    }
    // Weston in a window of a virtual X display: its seat takes the X server's pointer, which xdotool moves.
    XDisplay x;
    ASSERT_TRUE(x.start(QSize(1024, 768)));
    const QString config = m_root.filePath(QStringLiteral("weston.ini"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // No panel, and a plain ground the mini-viewer's frame stands out on.
        file.write("[shell]\npanel-position=none\nbackground-color=0xff336699\n");
    }
    QProcessEnvironment westonEnvironment = QProcessEnvironment::systemEnvironment();
    westonEnvironment.insert(QStringLiteral("DISPLAY"), x.name());
    Helper weston;
    const QProcessEnvironment wayland =
        startWeston(weston,
                    {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                     QStringLiteral("--width=800"), QStringLiteral("--height=600"), "--config=" + config},
                    westonEnvironment);
    ASSERT_FALSE(HasFailure());
    // The compositor's output: the X window of weston's class.
    std::vector<QRect> outputs;
    ASSERT_TRUE(waitFor(
        [&] {
            outputs = x.windowsOfClass(QStringLiteral("weston"));
            return !outputs.empty();
        },
        10'000))
        << "weston opened no window: " << weston.output().toStdString();
    const QRect output = outputs.front();
    // Where the pointer rests between gestures, off the mini-viewer wherever the compositor put it.
    const QPoint rest = output.bottomRight() - QPoint(10, 10);
    x.mouseMove(rest);

    e2e::Meter& meter = startMeter(wayland);
    ASSERT_FALSE(HasFailure());
    QRect strip;
    const auto stripBecomes = [&](const std::function<bool(const QRect&)>& accept) {
        return waitFor(
            [&] {
                strip = findMiniViewer(x.screenshot(), output);
                return accept(strip);
            },
            // The compositor moves and resizes it in its own time, which a loaded machine stretches past 10 s.
            30'000);
    };
    ASSERT_TRUE(stripBecomes([](const QRect& r) { return r.size() == QSize(160, 16); }))
        << "no mini-viewer on the compositor's output; found " << strip.width() << "x" << strip.height()
        << "; errors: " << meter.errors().toStdString();
    shot(x, QStringLiteral("wayland-1-opened"));

    // A drag on the text: the compositor moves the window (a Wayland client cannot place itself).
    QRect before = strip;
    // Well inside the output, whichever way the compositor placed the strip.
    const QPoint by(output.center().x() - 100 < before.left() ? -150 : 150,
                    output.center().y() < before.top() ? -120 : 120);
    x.drag(before.center(), before.center() + by);
    x.mouseMove(rest);
    EXPECT_TRUE(stripBecomes([&](const QRect& r) { return r == before.translated(by); }))
        << "the drag did not move the mini-viewer: " << strip.x() << "," << strip.y() << " " << strip.width() << "x"
        << strip.height();
    shot(x, QStringLiteral("wayland-2-moved"));

    // Its right edge and then its bottom edge, each 3 pixels deep: the compositor resizes it.
    before = strip;
    x.drag(QPoint(before.right() - 1, before.center().y()), QPoint(before.right() - 1 + 100, before.center().y()));
    x.mouseMove(rest);
    EXPECT_TRUE(stripBecomes([&](const QRect& r) { return r == before.adjusted(0, 0, 100, 0); }))
        << "the right edge did not widen the mini-viewer: " << strip.width() << "x" << strip.height();
    before = strip;
    x.drag(QPoint(before.center().x(), before.bottom() - 1), QPoint(before.center().x(), before.bottom() - 1 + 30));
    x.mouseMove(rest);
    EXPECT_TRUE(stripBecomes([&](const QRect& r) { return r == before.adjusted(0, 0, 0, 30); }))
        << "the bottom edge did not make the mini-viewer taller: " << strip.width() << "x" << strip.height();
    shot(x, QStringLiteral("wayland-3-resized"));

    // The size it was given is the one kept for its next opening.
    closeWithFechar(meter);
    EXPECT_EQ(meter.process.exitStatus(), QProcess::NormalExit) << meter.errors().toStdString();
    store::IniFile ini(dataFile(QStringLiteral("tarnivelo.ini")));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt64(QStringLiteral("minivis"), QStringLiteral("width"), -1), 260);
    EXPECT_EQ(ini.readInt64(QStringLiteral("minivis"), QStringLiteral("height"), -1), 46);
}

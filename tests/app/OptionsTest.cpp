/*
 * Opens the options dialog through a DesktopWiring over the fixture's monitor form, works its
 * widgets by object name and applies them, then looks for the effect in the form's settings, the
 * connection log and the settings file. Connections open and move on at tick(), so a change seen
 * without a tick in between was made by the apply itself. The tests that open the dialog finish
 * with closeOptions, because its deletion is deferred. The last two tests leave the dialog out and
 * question OptionsBridge directly.
 */
#include "WiringFixture.h"
#include "app/DesktopWiring.h"
#include "app/OptionsBridge.h"
#include "ui/Tfopcoes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

namespace tarnivelo::app::testing {
namespace {

// Rejecting the dialog only schedules its deletion, and no event loop runs here to carry it out.
// Posting the deferred deletes by hand destroys it before the test goes on, so a QPointer to it is
// null afterwards. With no dialog open, only the flush happens.
void closeOptions(DesktopWiring& wiring)
{
    if (ui::Tfopcoes* dialog = wiring.options()) {
        dialog->reject();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The settings as the next run reads them.
rules::Settings savedSettings(const QString& folder, const QString& keyPath, const QDate& today)
{
    // These start from defaults, so what comes back was read from the folder and is no echo of the
    // running form's settings. The calendar is built over the same two objects that Load fills, so
    // they must be declared before it and outlive it.
    rules::Settings loaded;
    rules::MonthTotals totals;
    rules::Calendar calendar(loaded, totals);
    store::SettingsFile(folder, store::SecretBox(keyPath), 1).Load(loaded, totals, calendar, today);
    return loaded;
}

TEST_F(WiringTest, FirstRunOpensTheOptionsBeforeAskingToReviewThem)
{
    // No prepare() comes before start(), unlike in the tests that expect to work without the
    // first-run message.
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    bool openAtMessage = false;
    // The hook runs inside ShowInformation, while the message is up. Looking at wiring.options()
    // only after the tick would show that the dialog was opened, but not that it came first.
    boxes.onInfo = [&] { openAtMessage = wiring.options() != nullptr; };
    tick();
    ASSERT_EQ(boxes.infos.size(), 1u);
    EXPECT_EQ(boxes.infos.at(0).text, QStringLiteral("Por favor reveja as opções."));
    EXPECT_TRUE(openAtMessage);
    // The tray's menu item brings the same dialog forward.
    QPointer<ui::Tfopcoes> first = wiring.options();
    wiring.showOptions();
    EXPECT_EQ(wiring.options(), first.data());
    // A clock setting started at a connection start reports into the open dialog.
    wiring.clockSettingBegun();
    // The labels are read with no tick in between: the report has to reach the open dialog within
    // the call itself.
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("arok"))->text(), QStringLiteral("Aguarde..."));
    wiring.dynDnsEnded(true);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("Ldyndnsres"))->text(),
              QStringLiteral("Actualizado com sucesso"));
    closeOptions(wiring);
    EXPECT_FALSE(first);
    // Closed, nothing is left to report into.
    wiring.clockSettingEnded(true);
    // These calls have no expectation of their own; the test is that they return normally once the
    // dialog they would report into has been destroyed.
    wiring.dynDnsBegun();
}

TEST_F(WiringTest, SwitchingTheSourceEndsTheOpenConnectionAndLogsIt)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 1000, 500);
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    tick();
    tick();
    ASSERT_TRUE(form.connection().connected);
    // The log must be empty at this point, so that the single line found after the apply can only
    // come from the connection it ended.
    ASSERT_TRUE(logLines().isEmpty());

    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    auto* rede = dialog->findChild<QRadioButton*>(QStringLiteral("rbrede"));
    // Makes sure the click below is a real change of source and not a click on the choice already
    // made.
    ASSERT_TRUE(rede->isChecked());
    // click() emits clicked() as a user's press does, whereas setChecked() would only emit
    // toggled().
    dialog->findChild<QRadioButton*>(QStringLiteral("rbras"))->click();
    ASSERT_TRUE(dialog->baplicarClick());

    // No tick has run since the apply, so the connection was closed and logged by the apply and
    // not by the monitor's next look at the interface.
    EXPECT_FALSE(form.connection().connected);
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(form.settings().top.placa.isEmpty());
    // A missing key and an empty value both count as no interface here.
    EXPECT_TRUE(disk().value(QStringLiteral("geral"), QStringLiteral("placa")).value_or(QString()).isEmpty());

    // Applying again, with the source as it is now, ends nothing more.
    tick();
    // Applying leaves the dialog open, so the same pointer still serves. The log count staying at
    // 1 shows that an unchanged source is not treated as a switch.
    ASSERT_TRUE(dialog->baplicarClick());
    EXPECT_EQ(logLines().size(), 1);
    closeOptions(wiring);
}

TEST_F(WiringTest, FollowingTheInternetAndMeteredLinksOnlyEndTheOpenConnectionAndAreSaved)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 1000, 500);
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    // Replaced before the dialog opens, so the metered-links box can be expected enabled without a
    // network manager on the machine that runs the test.
    wiring.optionsHooks().networkManagerPresent = [] { return true; };
    tick();
    tick();
    ASSERT_TRUE(form.connection().connected);

    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    auto* interfaces = dialog->findChild<QComboBox*>(QStringLiteral("cbplaca"));
    ASSERT_EQ(interfaces->itemText(0), QStringLiteral("Automático (ligação à Internet)"));
    // The first entry is stored as "*" and not as its text or as an interface's name.
    interfaces->setCurrentIndex(0);
    auto* metered = dialog->findChild<QCheckBox*>(QStringLiteral("CBlimitadas"));
    ASSERT_TRUE(metered->isEnabled());
    metered->click();
    ASSERT_TRUE(dialog->baplicarClick());

    EXPECT_FALSE(form.connection().connected);
    // Two settings changed in one apply, yet the connection is ended and logged once.
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_EQ(form.settings().top.placa, QStringLiteral("*"));
    EXPECT_TRUE(form.settings().top.limitadas);
    closeOptions(wiring);

    // Saved, and read back as the next run reads them.
    EXPECT_EQ(disk().value(QStringLiteral("geral"), QStringLiteral("placa")), QStringLiteral("*"));
    const rules::Settings loaded = savedSettings(folder, keyPath(), now.date());
    EXPECT_EQ(loaded.top.placa, QStringLiteral("*"));
    EXPECT_TRUE(loaded.top.limitadas);
}

TEST_F(WiringTest, ANewResetDayReanchorsTheMonthAndIsSaved)
{
    prepare();
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    dialog->findChild<QCheckBox*>(QStringLiteral("cbautoresetot"))->click();
    dialog->findChild<QSpinBox*>(QStringLiteral("ediareset"))->setValue(20);
    ASSERT_TRUE(dialog->baplicarClick());
    EXPECT_EQ(form.settings().top.diareset, 20);
    // 13 March is before the 20th: the accounting month began on 20 February.
    rules::Settings expectedSettings;
    // The expected anchor is worked out by a separate calendar with its own settings and totals.
    // The date given to it has to be the fixture's day, because the form reanchors from its clock.
    rules::MonthTotals expected;
    rules::Calendar calendar(expectedSettings, expected);
    calendar.SetResetDay(20, QDate(2024, 3, 13));
    EXPECT_EQ(form.totals().mur, expected.mur);
    EXPECT_EQ(diskInt("diareset"), 20);
    closeOptions(wiring);
}

TEST_F(WiringTest, TheWarningsPageReachesTheMonitorOrIsRefused)
{
    prepare();
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    auto* limiares = dialog->findChild<QLineEdit*>(QStringLiteral("elimiares"));
    auto* orcamento = dialog->findChild<QLineEdit*>(QStringLiteral("eorcamento"));
    // The defaults are checked first: warnings on, two thresholds and no budget. The refusal below
    // is measured against them.
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("cbavisos"))->isChecked());
    EXPECT_EQ(limiares->text(), QStringLiteral("80, 100"));
    EXPECT_EQ(orcamento->text(), QString());

    // A threshold beyond 1000 %: the usual box, the page shown, nothing taken.
    limiares->setText(QStringLiteral("90, 2000"));
    // The budget is valid by itself and is changed together with the bad threshold. Comparing the
    // whole of avisos with a default one then shows that a refusal takes none of the page, not
    // even its good fields.
    orcamento->setText(QStringLiteral("30"));
    EXPECT_FALSE(dialog->baplicarClick());
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors.at(0).text, QStringLiteral("Valor inválido em \"Limiares\"."));
    EXPECT_EQ(dialog->CurrentPage(), QStringLiteral("Avisos"));
    EXPECT_EQ(form.settings().avisos, rules::Avisos{});

    // The budget is not typed again: the refused apply left the field's 30 in place, and the
    // successful one takes it.
    dialog->findChild<QCheckBox*>(QStringLiteral("cbavisos"))->click();
    limiares->setText(QStringLiteral("90, 200"));
    ASSERT_TRUE(dialog->baplicarClick());
    EXPECT_FALSE(form.settings().avisos.activos);
    EXPECT_EQ(form.settings().avisos.limiares, QStringLiteral("90, 200"));
    EXPECT_EQ(form.settings().avisos.orcamento, QStringLiteral("30"));
    closeOptions(wiring);

    // Saved, and read back as the next run reads them.
    EXPECT_EQ(disk().readString(QStringLiteral("avisos"), QStringLiteral("limiares")), QStringLiteral("90, 200"));
    EXPECT_EQ(savedSettings(folder, keyPath(), now.date()).avisos, form.settings().avisos);
}

TEST_F(WiringTest, TheBridgeListsTheKernelsInterfacesWithWhatTheHooksSayOfThem)
{
    auto& form = start();
    OptionsBridge bridge(form);
    // Keeps only the names, in their order, so that two listings can be compared whatever else
    // differs in them.
    const auto namesOf = [](const std::vector<ui::InterfaceChoice>& choices) {
        QStringList names;
        for (const ui::InterfaceChoice& choice : choices) {
            names.append(choice.name);
        }
        return names;
    };

    // Empty hooks: the kernel's interfaces (the loopback one at least), no network named, none carrying the
    // Internet, no network manager, and capture bound to its device.
    const std::vector<ui::InterfaceChoice> plain = bridge.Interfaces();
    ASSERT_TRUE(namesOf(plain).contains(QStringLiteral("lo")));
    for (const ui::InterfaceChoice& choice : plain) {
        EXPECT_TRUE(choice.network.isEmpty()) << choice.name.toStdString();
        EXPECT_FALSE(choice.internet) << choice.name.toStdString();
    }
    EXPECT_FALSE(bridge.NetworkManagerPresent());

    // The hooks are changed on the same bridge after it has already answered once, so the next
    // answers must come from asking them again and not from a kept result.
    bridge.hooks().internetInterface = [] { return QStringLiteral("lo"); };
    bridge.hooks().network = [](const QString& name) -> std::optional<sources::NetworkView> {
        if (name == QStringLiteral("lo")) {
            return sources::NetworkView{QStringLiteral("Casa"), true};
        }
        // No value means the network is not known, which the listing shows as an empty name.
        return std::nullopt;
    };
    bridge.hooks().networkManagerPresent = [] { return true; };
    const std::vector<ui::InterfaceChoice> named = bridge.Interfaces();
    // The hooks add details to the entries but neither add, drop nor reorder them. This relies on
    // the machine's interfaces staying the same between the two calls.
    ASSERT_EQ(namesOf(named), namesOf(plain));
    for (const ui::InterfaceChoice& choice : named) {
        const bool loopback = choice.name == QStringLiteral("lo");
        EXPECT_EQ(choice.network, loopback ? QStringLiteral("Casa") : QString()) << choice.name.toStdString();
        EXPECT_EQ(choice.internet, loopback) << choice.name.toStdString();
    }
    EXPECT_TRUE(bridge.NetworkManagerPresent());
}

// The text has the form of /proc/self/status, where CapEff is a hexadecimal mask and the raw
// socket capability is bit 13, or 0x2000. So 0x3000 holds it and 0x1000 does not. In the third
// case the bit is set only in CapPrm, the permitted set, which must not count. Text without a
// CapEff line gives false.
TEST(OptionsBridge, MayCaptureReadsTheEffectiveRawSocketCapability)
{
    EXPECT_TRUE(OptionsBridge::MayCapture(QStringLiteral("Name:\tx\nCapEff:\t000001ffffffffff\n")));
    EXPECT_TRUE(OptionsBridge::MayCapture(QStringLiteral("CapEff:\t0000000000003000\n")));
    EXPECT_FALSE(OptionsBridge::MayCapture(QStringLiteral("CapPrm:\t0000000000002000\nCapEff:\t0000000000001000\n")));
    EXPECT_FALSE(OptionsBridge::MayCapture(QStringLiteral("CapEff:\t0000000000000000\n")));
    EXPECT_FALSE(OptionsBridge::MayCapture(QString()));
}

} // namespace
} // namespace tarnivelo::app::testing

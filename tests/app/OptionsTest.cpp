#include "WiringFixture.h"
#include "app/DesktopWiring.h"
#include "app/OptionsBridge.h"
#include "ui/Tfopcoes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

namespace tarnivelo::app::testing {
namespace {

void closeOptions(DesktopWiring& wiring)
{
    if (ui::Tfopcoes* dialog = wiring.options()) {
        dialog->reject();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WiringTest, FirstRunOpensTheOptionsBeforeAskingToReviewThem)
{
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    bool openAtMessage = false;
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
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("arok"))->text(), QStringLiteral("Aguarde..."));
    wiring.dynDnsEnded(true);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("Ldyndnsres"))->text(),
              QStringLiteral("Actualizado com sucesso"));
    closeOptions(wiring);
    EXPECT_FALSE(first);
    // Closed, nothing is left to report into.
    wiring.clockSettingEnded(true);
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
    ASSERT_TRUE(logLines().isEmpty());

    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    auto* rede = dialog->findChild<QRadioButton*>(QStringLiteral("rbrede"));
    ASSERT_TRUE(rede->isChecked());
    dialog->findChild<QRadioButton*>(QStringLiteral("rbras"))->click();
    ASSERT_TRUE(dialog->baplicarClick());

    EXPECT_FALSE(form.connection().connected);
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(form.settings().top.placa.isEmpty());
    EXPECT_TRUE(disk().value(QStringLiteral("geral"), QStringLiteral("placa")).value_or(QString()).isEmpty());

    // Applying again, with the source as it is now, ends nothing more.
    tick();
    ASSERT_TRUE(dialog->baplicarClick());
    EXPECT_EQ(logLines().size(), 1);
    closeOptions(wiring);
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
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("cbavisos"))->isChecked());
    EXPECT_EQ(limiares->text(), QStringLiteral("80, 100"));
    EXPECT_EQ(orcamento->text(), QString());

    // A threshold beyond 1000 %: the usual box, the page shown, nothing taken.
    limiares->setText(QStringLiteral("90, 2000"));
    orcamento->setText(QStringLiteral("30"));
    EXPECT_FALSE(dialog->baplicarClick());
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors.at(0).text, QStringLiteral("Valor inválido em \"Limiares\"."));
    EXPECT_EQ(dialog->CurrentPage(), QStringLiteral("Avisos"));
    EXPECT_EQ(form.settings().avisos, rules::Avisos{});

    dialog->findChild<QCheckBox*>(QStringLiteral("cbavisos"))->click();
    limiares->setText(QStringLiteral("90, 200"));
    ASSERT_TRUE(dialog->baplicarClick());
    EXPECT_FALSE(form.settings().avisos.activos);
    EXPECT_EQ(form.settings().avisos.limiares, QStringLiteral("90, 200"));
    EXPECT_EQ(form.settings().avisos.orcamento, QStringLiteral("30"));
    closeOptions(wiring);

    // Saved, and read back as the next run reads them.
    EXPECT_EQ(disk().readString(QStringLiteral("avisos"), QStringLiteral("limiares")), QStringLiteral("90, 200"));
    rules::Settings loaded;
    rules::MonthTotals totals;
    rules::Calendar calendar(loaded, totals);
    store::SettingsFile(folder, store::SecretBox(keyPath()), 1).Load(loaded, totals, calendar, now.date());
    EXPECT_EQ(loaded.avisos, form.settings().avisos);
}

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

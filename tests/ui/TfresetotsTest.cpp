#include "TfresetotsTest.h"

#include "ui/Tfresetots.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using tarnivelo::ui::Tfresetots;

namespace {
QString promptText(int seconds)
{
    return QStringLiteral("Está na altura de reinicializar totais, deseja faze-lo agora?\n"
                          "Os totais serão reinicializados automaticamente dentro de %1 segundos.")
        .arg(seconds);
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

void TfresetotsTest::layoutAndTexts()
{
    auto* dialog = new Tfresetots([] {});
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Tarnivelo"));
    QCOMPARE(dialog->size(), QSize(365, 82));
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->bsim()->text(), QStringLiteral("&Sim"));
    QCOMPARE(dialog->bnao()->text(), QStringLiteral("&Não"));
    QCOMPARE(dialog->bsim()->geometry(), QRect(120, 48, 57, 25));
    QCOMPARE(dialog->bnao()->geometry(), QRect(184, 48, 57, 25));
    QVERIFY(dialog->bsim()->isDefault());
    QCOMPARE(dialog->Label1()->geometry(), QRect(8, 8, 349, 26));
    // Showing the prompt shows the first second at once.
    QCOMPARE(dialog->Label1()->text(), promptText(30));
    dialog->close();
    flushDeletes();
}

void TfresetotsTest::countdownResetsAtZero()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots([&resets] { ++resets; });
    dialog->show();
    QStringList shown{dialog->Label1()->text()};
    for (int second = 29; second >= 1; --second) {
        dialog->Timer1Timer();
        shown.append(dialog->Label1()->text());
        QCOMPARE(resets, 0);
    }
    QCOMPARE(shown.last(), promptText(1));
    dialog->Timer1Timer();
    QCOMPARE(dialog->Label1()->text(), promptText(0));
    QCOMPARE(resets, 1);
    QVERIFY(!dialog->isVisible());
    flushDeletes();
    QVERIFY(dialog.isNull());
}

void TfresetotsTest::naoClosesWithoutReset()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots([&resets] { ++resets; });
    dialog->show();
    QTest::mouseClick(dialog->bnao(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    flushDeletes();
    QVERIFY(dialog.isNull());
    QCOMPARE(resets, 0);
}

void TfresetotsTest::simResetsOnce()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots([&resets] { ++resets; });
    dialog->show();
    dialog->Timer1Timer();
    QTest::mouseClick(dialog->bsim(), Qt::LeftButton);
    QCOMPARE(resets, 1);
    flushDeletes();
    QVERIFY(dialog.isNull());
}

void TfresetotsTest::escapeDoesNotReset()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots([&resets] { ++resets; });
    dialog->show();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    // The countdown must not go on behind a hidden dialog.
    QTest::qWait(1200);
    QCOMPARE(resets, 0);
    flushDeletes();
    QVERIFY(dialog.isNull());
}

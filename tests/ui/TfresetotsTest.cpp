/*
 * Tests a countdown dialog that asks whether to reset totals and runs a callback on yes or when
 * time runs out. The countdown tests advance a shared fake clock and call Timer1Timer() by hand,
 * so no real seconds need to pass. A closed dialog is deleted later rather than at once, so the
 * tests flush pending deletions, and most check through a QPointer that it is gone.
 */
#include "TfresetotsTest.h"

#include "support/FakeClock.h"
#include "ui/Tfresetots.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using tarnivelo::ui::Tfresetots;

namespace {
// Shared by all tests and only ever advanced, so they rely on seconds passed since a dialog was
// shown, never on the absolute time.
tarnivelo::testsupport::FakeClock fakeClock;
}

namespace {
// Must match the label letter for letter, as QCOMPARE compares the whole string, line break
// included.
QString promptText(int seconds)
{
    return QStringLiteral("Está na altura de reinicializar totais, deseja faze-lo agora?\n"
                          "Os totais serão reinicializados automaticamente dentro de %1 segundos.")
        .arg(seconds);
}

// Deferred deletions normally wait for the event loop; this carries them out now, for every
// receiver, as nullptr names none in particular.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

void TfresetotsTest::layoutAndTexts()
{
    auto* dialog = new Tfresetots(fakeClock, [] {});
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
    QPointer<Tfresetots> dialog = new Tfresetots(fakeClock, [&resets] { ++resets; });
    dialog->show();
    QStringList shown{dialog->Label1()->text()};
    // The label starts at 30, so 29 passes of one second each bring it to 1, with no reset allowed
    // on the way.
    for (int second = 29; second >= 1; --second) {
        fakeClock.advance(1);
        dialog->Timer1Timer();
        shown.append(dialog->Label1()->text());
        QCOMPARE(resets, 0);
    }
    QCOMPARE(shown.last(), promptText(1));
    // The thirtieth second shows 0, resets and hides the dialog, all within one timer call.
    fakeClock.advance(1);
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
    QPointer<Tfresetots> dialog = new Tfresetots(fakeClock, [&resets] { ++resets; });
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
    QPointer<Tfresetots> dialog = new Tfresetots(fakeClock, [&resets] { ++resets; });
    dialog->show();
    fakeClock.advance(1);
    dialog->Timer1Timer();
    // Clicked with 29 seconds left: the reset must come from the click itself, not from the
    // countdown.
    QTest::mouseClick(dialog->bsim(), Qt::LeftButton);
    QCOMPARE(resets, 1);
    flushDeletes();
    QVERIFY(dialog.isNull());
}

void TfresetotsTest::escapeDoesNotReset()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots(fakeClock, [&resets] { ++resets; });
    dialog->show();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    // The countdown must not go on behind a hidden dialog.
    fakeClock.advance(31);
    // 31 seconds is past the 30 of the countdown, so a dialog still counting would reset here. The
    // call needs the object to exist still, which is why the deletions are flushed only
    // afterwards.
    dialog->Timer1Timer();
    QCOMPARE(resets, 0);
    flushDeletes();
    QVERIFY(dialog.isNull());
}

void TfresetotsTest::hidingDoesNotRestartCountdown()
{
    int resets = 0;
    QPointer<Tfresetots> dialog = new Tfresetots(fakeClock, [&resets] { ++resets; });
    dialog->show();
    fakeClock.advance(20);
    dialog->Timer1Timer();
    QCOMPARE(dialog->Label1()->text(), promptText(10));
    // Minimised and restored: the countdown goes on where it was.
    dialog->hide();
    dialog->show();
    // 30 - 20 leaves 10; a restarted countdown would show 30 here and would not reset after the
    // next 10 seconds.
    QCOMPARE(dialog->Label1()->text(), promptText(10));
    fakeClock.advance(10);
    dialog->Timer1Timer();
    QCOMPARE(resets, 1);
    flushDeletes();
    QVERIFY(dialog.isNull());
}

QTEST_MAIN(TfresetotsTest)

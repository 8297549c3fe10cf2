/*
 * Drives the Qt message boxes for real and checks what a user would see. Each box blocks its
 * caller in a nested event loop, so a test first queues a zero-delay timer and then makes the call
 * that opens the box. The timer fires inside that loop, finds the box as the active modal widget,
 * records it and presses a button, which lets the call return. The records are checked only
 * afterwards.
 */
#include "QtMessageBoxesTest.h"

#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Answers the next message box with the button whose text is `answer`, and remembers what the box showed.
struct Answer {
    QString caption, text, buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

void answerWith(const QString& answer, Answer& seen)
{
    // `seen` is captured by reference, so it must live until the box has closed; the callers keep
    // it on their stack across the blocking call. `answer` is copied because the caller's string
    // is a temporary.
    QTimer::singleShot(0, [answer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        QStringList texts;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            texts.append(b->text());
            if (b->text() == answer) {
                chosen = b;
            }
        }
        // Sorted because the order of the buttons in a box depends on the platform; the joined
        // text is then the same everywhere.
        texts.sort();
        seen.buttons = texts.join(QLatin1Char(','));
        QVERIFY(chosen);
        chosen->click();
    });
}
} // namespace

void QtMessageBoxesTest::askYesNoAnswersSim()
{
    Answer seen;
    answerWith(QStringLiteral("&Sim"), seen);
    QVERIFY(tarnivelo::ui::QtMessageBoxes().AskYesNo(QStringLiteral("Tarnivelo"),
                                                     QStringLiteral("Deseja reinicializar totais agora?")));
    QCOMPARE(seen.caption, QStringLiteral("Tarnivelo"));
    QCOMPARE(seen.text, QStringLiteral("Deseja reinicializar totais agora?"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QStringLiteral("&Não,&Sim"));
}

void QtMessageBoxesTest::askYesNoAnswersNao()
{
    Answer seen;
    answerWith(QStringLiteral("&Não"), seen);
    QVERIFY(!tarnivelo::ui::QtMessageBoxes().AskYesNo(QStringLiteral("Tarnivelo"), QStringLiteral("?")));
}

void QtMessageBoxesTest::onTopBoxesStayAboveOtherWindows()
{
    struct Seen {
        bool onTop = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    const auto closeNext = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            seen.icon = box->icon();
            box->buttons().first()->click();
        });
    };
    tarnivelo::ui::QtMessageBoxes boxes;
    Seen seen;
    closeNext(seen);
    boxes.ShowErrorOnTop(QStringLiteral("Tarnivelo"), QStringLiteral("Falha ao obter actualização."));
    QVERIFY(seen.onTop);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    closeNext(seen);
    boxes.ShowInformationOnTop(QStringLiteral("Tarnivelo"), QStringLiteral("i"));
    QVERIFY(seen.onTop);
    QCOMPARE(seen.icon, QMessageBox::Information);
    closeNext(seen);
    boxes.AskYesNoOnTop(QStringLiteral("Tarnivelo"), QStringLiteral("?"));
    QVERIFY(seen.onTop);
    QCOMPARE(seen.icon, QMessageBox::Question);
    // The plain error box is the counter-check: opened without an OnTop call, it must lack the
    // flag.
    closeNext(seen);
    boxes.ShowError(QStringLiteral("Tarnivelo"), QStringLiteral("e"));
    QVERIFY(!seen.onTop);
}

QTEST_MAIN(QtMessageBoxesTest)

#include "ui/Tfminivis.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using tarnivelo::ui::Tfminivis;

namespace {
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

TEST(Tfminivis, AFramelessStripAboveOtherWindows)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 1, 160, 16));
    minivis->show();
    const Qt::WindowFlags flags = minivis->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(minivis->geometry(), QRect(100, 1, 160, 16));
    // The label fills the window inside a 1-pixel black frame; black on white, centred, from the top.
    EXPECT_EQ(minivis->Label1()->geometry(), QRect(1, 1, 158, 14));
    EXPECT_EQ(minivis->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(minivis->Label1()->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(minivis->Label1()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(minivis->Label1()->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_FALSE(minivis->Label1()->wordWrap());
    EXPECT_EQ(minivis->Label1()->text(), QString(20, QLatin1Char(' ')));
    minivis->close();
    settle();
    EXPECT_TRUE(minivis.isNull());
}

TEST(Tfminivis, AStoredPlaceOffTheScreenIsKept)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(-400, 5000, 160, 16));
    minivis->show();
    EXPECT_EQ(minivis->geometry(), QRect(-400, 5000, 160, 16));
    minivis->close();
    settle();
}

TEST(Tfminivis, ClosingHandsOverTheGeometryOnce)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 1, 160, 16));
    QSignalSpy closing(minivis.data(), &Tfminivis::closing);
    minivis->show();
    minivis->setGeometry(QRect(50, 60, 300, 45));
    minivis->setText(QStringLiteral("a\nb"));
    EXPECT_EQ(minivis->Label1()->text(), QStringLiteral("a\nb"));
    minivis->close();
    settle();
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing.at(0).at(0).toRect(), QRect(50, 60, 300, 45));
    EXPECT_TRUE(minivis.isNull());
}

TEST(Tfminivis, ContextMenuIsAskedOfTheOwner)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 1, 160, 16));
    QSignalSpy menu(minivis.data(), &Tfminivis::menuRequested);
    minivis->show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(105, 6));
    QApplication::sendEvent(minivis->Label1(), &event);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toPoint(), QPoint(105, 6));
    minivis->close();
    settle();
}

TEST(Tfminivis, DraggingTheTextMovesTheWindowWhereTheSystemDoesNot)
{
    // The offscreen platform has no window manager to move windows; the window then follows the mouse itself.
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 100, 200, 60));
    minivis->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(minivis));
    QLabel* label = minivis->Label1();
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(100, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 20), label->mapToGlobal(QPointF(130, 20)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(label, &move);
    EXPECT_EQ(minivis->pos(), QPoint(130, 90));
    EXPECT_EQ(minivis->size(), QSize(200, 60));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(130, 20));
    // A press in a resize zone resizes from that zone instead: the bottom-right corner, 20 to the right and 10
    // down. (Label coordinates are window coordinates less the 1-pixel frame.)
    const QPoint corner(190, 50);
    QTest::mousePress(label, Qt::LeftButton, {}, corner);
    const QPointF to = label->mapToGlobal(QPointF(corner + QPoint(20, 10)));
    QMouseEvent resize(QEvent::MouseMove, QPointF(corner + QPoint(20, 10)), to, Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(label, &resize);
    EXPECT_EQ(minivis->geometry(), QRect(130, 90, 220, 70));
    QTest::mouseRelease(label, Qt::LeftButton, {}, corner + QPoint(20, 10));
    minivis->close();
    settle();
}

TEST(Tfminivis, KeptOpenRefusesTheWindowManagersCloseButNotTheProgramsOwn)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 1, 160, 16));
    QSignalSpy closing(minivis.data(), &Tfminivis::closing);
    minivis->show();
    const auto closeFromWindowManager = [&minivis] {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        // As QTest delivers its events: sendEvent() would take the mark away.
        QApplication::instance()->notify(minivis, &event);
        return event.isAccepted();
    };
    minivis->setKeptOpen(true);
    EXPECT_FALSE(closeFromWindowManager());
    settle();
    ASSERT_FALSE(minivis.isNull());
    EXPECT_TRUE(minivis->isVisible());
    EXPECT_EQ(closing.count(), 0);

    minivis->setKeptOpen(false);
    EXPECT_TRUE(closeFromWindowManager());
    EXPECT_EQ(closing.count(), 1);
    minivis->close();
    settle();
    EXPECT_TRUE(minivis.isNull());

    // The program's own close, and the one Qt makes of every window as the program quits, go through.
    minivis = new Tfminivis(QRect(100, 1, 160, 16));
    minivis->show();
    minivis->setKeptOpen(true);
    QApplication::closeAllWindows();
    settle();
    EXPECT_TRUE(minivis.isNull());
}

// The strip as most users keep it is one line of 160 pixels: a warning's sentence would show as its first words.
TEST(Tfminivis, AWarningTooLongForTheStripIsShownWholeAndTheStripGetsItsSizeBack)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 100, 160, 16));
    minivis->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(minivis));
    QRect kept;
    QObject::connect(minivis, &Tfminivis::closing, [&kept](const QRect& geometry) { kept = geometry; });
    const QString aviso = QStringLiteral("Já usou 80% do tráfego internacional incluído: 4 000.00 MB de 5 000.00 MB.");

    minivis->showAviso(aviso);
    settle();
    QLabel* label = minivis->Label1();
    EXPECT_EQ(minivis->width(), Tfminivis::kAvisoWidth);
    EXPECT_GT(minivis->height(), 16);
    // Every line of the sentence fits the label, and no line is wider than it.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    const QStringList words = aviso.split(QLatin1Char(' '));
    for (const QString& word : words) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width()) << word.toStdString();
    }
    EXPECT_EQ(minivis->grab().toImage().pixelColor(0, 0), QColor(Qt::black));

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(30, 10));
    settle();
    EXPECT_EQ(minivis->geometry(), QRect(100, 100, 160, 16));

    // Closed while a warning shows: the size kept is the user's, not the warning's.
    minivis->showAviso(aviso);
    settle();
    minivis->close();
    settle();
    EXPECT_EQ(kept.size(), QSize(160, 16));
}

TEST(Tfminivis, AWarningNearTheScreensEdgeIsShownOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One strip near the right edge, one near the bottom right corner: grown, each would run off the screen.
    for (const QPoint userPlace :
         {QPoint(area.right() - 200, area.top() + 100), QPoint(area.right() - 200, area.bottom() - 10)}) {
        const QRect userGeometry(userPlace, QSize(160, 16));
        QPointer<Tfminivis> minivis = new Tfminivis(userGeometry);
        minivis->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(minivis));
        QRect kept;
        QObject::connect(minivis, &Tfminivis::closing, [&kept](const QRect& geometry) { kept = geometry; });

        minivis->showAviso(QStringLiteral("Já usou 50% do tráfego total incluído: 976.56 MB de 1 953.13 MB."));
        settle();
        EXPECT_EQ(minivis->width(), Tfminivis::kAvisoWidth);
        EXPECT_TRUE(area.contains(minivis->geometry())) << minivis->geometry().x() << "," << minivis->geometry().y();
        // Moved left only as far as it must: its right edge is the screen's.
        EXPECT_EQ(minivis->geometry().right(), area.right());

        QTest::mouseClick(minivis->Label1(), Qt::LeftButton, {}, QPoint(30, 10));
        settle();
        EXPECT_EQ(minivis->geometry(), userGeometry);

        // Closed while a warning shows: the place and size kept are the user's.
        minivis->showAviso(QStringLiteral("Orçamento do mês esgotado."));
        settle();
        minivis->close();
        settle();
        EXPECT_EQ(kept, userGeometry);
    }
}

TEST(Tfminivis, AWarningShowsOnItsColourUntilClicked)
{
    QPointer<Tfminivis> minivis = new Tfminivis(QRect(100, 100, 200, 40));
    minivis->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(minivis));
    minivis->setText(QStringLiteral("D: 1 KB"));
    // A corner of the label, away from the text, and the frame around it.
    const auto background = [&minivis] { return minivis->grab().toImage().pixelColor(197, 37); };
    const auto frame = [&minivis] { return minivis->grab().toImage().pixelColor(0, 0); };
    ASSERT_EQ(background(), QColor(Qt::white));

    const QString aviso = QStringLiteral("Orçamento do mês esgotado.");
    minivis->showAviso(aviso);
    EXPECT_TRUE(minivis->showingAviso());
    EXPECT_EQ(minivis->Label1()->text(), aviso);
    EXPECT_EQ(background(), Tfminivis::avisoColor());
    EXPECT_NE(Tfminivis::avisoColor(), QColor(Qt::white));
    EXPECT_EQ(frame(), QColor(Qt::black));
    // The ticks go on while it is shown; their hint waits for the click.
    minivis->setText(QStringLiteral("D: 2 KB"));
    EXPECT_EQ(minivis->Label1()->text(), aviso);

    QTest::mouseClick(minivis->Label1(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_FALSE(minivis->showingAviso());
    EXPECT_EQ(minivis->Label1()->text(), QStringLiteral("D: 2 KB"));
    EXPECT_EQ(background(), QColor(Qt::white));
    EXPECT_EQ(frame(), QColor(Qt::black));
    // The click was only a click: the window stayed where it was.
    EXPECT_EQ(minivis->geometry(), QRect(100, 100, 200, 40));
    minivis->close();
    settle();
}

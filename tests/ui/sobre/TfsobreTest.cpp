/*
 * Shows the about box on a live QApplication and checks its layout, its version line, the keys
 * that close it and its two links. The tests create the box with new and hold it in a QPointer,
 * because it deletes itself once closed; a null pointer after close() and settle() is the proof.
 * Links are followed without leaving the program: URL handlers registered with QDesktopServices
 * pass them to a catcher that records them.
 */
#include "ui/Tfsobre.h"
#include "ui/LnkLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tarnivelo;

namespace {
// Call after closing a box. processEvents() alone does not deliver a deferred delete posted
// outside a running event loop, so those events are sent explicitly; without that the QPointer
// would still be set.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Stands in for the desktop's browser and mail program.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this through the meta-object by the name "open", so the slot must
    // keep that name and take a single QUrl. The moc include at the end of the file supplies the
    // meta-object.
    void open(const QUrl& url) { opened.append(url); }
};
} // namespace

TEST(Tfsobre, TheBoxAsDesigned)
{
    // A fixed version keeps the expected label text independent of the build.
    QPointer<ui::Tfsobre> box = new ui::Tfsobre(rules::VersionInfo{true, 3, 0, 0, 0, false});
    box->show();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Tarnivelo - Sobre..."));
    EXPECT_EQ(box->size(), QSize(311, 141));
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor(0xED, 0xEC, 0xE3));
    EXPECT_EQ(box->Image2()->geometry(), QRect(7, 10, 296, 40));
    EXPECT_FALSE(box->Image2()->pixmap().isNull());
    EXPECT_EQ(box->Label4()->text(), QStringLiteral("Versão 3.0   (3.0.0.0)"));
    EXPECT_EQ(box->Label4()->pos(), QPoint(48, 64));
    EXPECT_TRUE(box->Label4()->font().bold());
    EXPECT_EQ(box->Label4()->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
    EXPECT_EQ(box->Label5()->pos(), QPoint(48, 84));
    EXPECT_FALSE(box->Label5()->text().isEmpty());
    EXPECT_EQ(box->LnkLabel1()->pos(), QPoint(48, 100));
    EXPECT_EQ(box->LnkLabel2()->pos(), QPoint(48, 116));
    EXPECT_EQ(box->LnkLabel1()->link(), QUrl(box->LnkLabel1()->text()));
    // The label shows the bare address; only its link carries the mailto: scheme.
    EXPECT_EQ(box->LnkLabel2()->link(), QUrl(QStringLiteral("mailto:") + box->LnkLabel2()->text()));
    EXPECT_EQ(box->Button1()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(box->Button1()->geometry(), QRect(256, 108, 47, 25));
    EXPECT_TRUE(box->Button1()->isDefault());
    // Nothing is cut off: every text fits inside the box.
    for (QWidget* w : {static_cast<QWidget*>(box->Label4()), static_cast<QWidget*>(box->Label5()),
                       static_cast<QWidget*>(box->LnkLabel1()), static_cast<QWidget*>(box->LnkLabel2())}) {
        EXPECT_TRUE(box->rect().contains(w->geometry())) << w->objectName().toStdString();
        // At least the size hint wide, so the label does not clip its own text even where it lies
        // inside the box.
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
    box->close();
    settle();
    EXPECT_TRUE(box.isNull());
}

TEST(Tfsobre, ThisBuildsVersionLine)
{
    QPointer<ui::Tfsobre> box = new ui::Tfsobre();
    EXPECT_EQ(box->Label4()->text(), ui::SobreVersionLine(rules::BuildVersion()));
    // Only the start is compared, because a pre-release build adds BETA after it. The next check
    // ties that ending to IsPreRelease(), so both kinds of build pass.
    EXPECT_TRUE(box->Label4()->text().startsWith(QStringLiteral("Versão 3.0   (3.0.0.0)")));
    EXPECT_EQ(box->Label4()->text().endsWith(QStringLiteral("   BETA")), rules::IsPreRelease());
    box->close();
    settle();
}

TEST(Tfsobre, EnterAndEscapeCloseIt)
{
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are
    // tried. Each key gets a new box, since the one before it is gone.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QPointer<ui::Tfsobre> box = new ui::Tfsobre();
        box->show();
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, key);
        settle();
        EXPECT_TRUE(box.isNull()) << key;
        // Does nothing when the key closed the box, as the pointer is then null. If it did not,
        // this removes the box before the next key is tried.
        delete box.data();
    }
}

TEST(Tfsobre, LinksOpenTheSiteAndTheMail)
{
    UrlCatcher catcher;
    // Both web schemes are caught, so the test holds whichever of them the first label's link
    // uses.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QPointer<ui::Tfsobre> box = new ui::Tfsobre();
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QTest::mouseClick(box->LnkLabel1(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(box->LnkLabel2(), Qt::LeftButton, {}, QPoint(2, 2));
    // Checked with ASSERT because the lines below index both entries, in the order of the clicks.
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], box->LnkLabel1()->link());
    EXPECT_EQ(catcher.opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(box->LnkLabel1()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(box->LnkLabel1()->font().underline());
    EXPECT_EQ(box->LnkLabel1()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Enter and leave are sent straight to the label, so the change from blue to red and back does
    // not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), box->LnkLabel1()->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(box->LnkLabel1(), &enter);
    EXPECT_EQ(box->LnkLabel1()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box->LnkLabel1(), &leave);
    EXPECT_EQ(box->LnkLabel1()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Handlers are registered for the whole process, so they are removed before the local catcher
    // goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    box->close();
    settle();
}

#include "TfsobreTest.moc"

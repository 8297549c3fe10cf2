#include "TfupdateTest.h"

#include "ui/Tfupdate.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using tarnivelo::ui::Tfupdate;

void TfupdateTest::layoutAndTexts()
{
    Tfupdate dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarnivelo"));
    QCOMPARE(dialog.size(), QSize(337, 106));
    // A window of its own, not modal, so the program goes on while the installer comes in.
    QVERIFY(dialog.isWindow());
    QVERIFY(!dialog.parentWidget());
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.Label1()->text(), QStringLiteral("A descarregar..."));
    QVERIFY(dialog.Label1()->alignment() & Qt::AlignHCenter);
    QCOMPARE(dialog.Label1()->geometry(), QRect(16, 16, 305, 13));
    QCOMPARE(dialog.ProgressBar1()->geometry(), QRect(16, 40, 305, 16));
    QCOMPARE(dialog.bcancelar()->text(), QStringLiteral("&Cancelar"));
    QCOMPARE(dialog.bcancelar()->geometry(), QRect(132, 68, 73, 25));
    QVERIFY(!dialog.cancelled());
}

void TfupdateTest::progressFollowsTheTransfer()
{
    Tfupdate dialog;
    QProgressBar* bar = dialog.ProgressBar1();
    struct Step {
        qint64 received, total;
        int minimum, maximum, value;
    };
    const Step steps[] = {
        {0, -1, 0, 0, -1},           // total unknown: a busy bar
        {0, 200'000, 0, 200'000, 0}, // the announced size is the maximum
        {50'000, 200'000, 0, 200'000, 50'000},
        {200'000, 200'000, 0, 200'000, 200'000},
        {3'000'000'000LL, 6'000'000'000LL, 0, 1'500'000'000, 750'000'000}, // beyond int: coarser steps
        {10, -1, 0, 0, -1},
    };
    for (const Step& s : steps) {
        dialog.setProgress(s.received, s.total);
        QCOMPARE(bar->minimum(), s.minimum);
        QCOMPARE(bar->maximum(), s.maximum);
        if (s.value >= 0) {
            QCOMPARE(bar->value(), s.value);
        }
    }
}

void TfupdateTest::cancelAndEscapeOnlyRaiseTheFlag()
{
    {
        Tfupdate dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy spy(&dialog, &Tfupdate::cancelRequested);
        QTest::mouseClick(dialog.bcancelar(), Qt::LeftButton);
        QVERIFY(dialog.cancelled());
        QCOMPARE(spy.count(), 1);
        // The dialog stays until the download has broken off and its owner closes it.
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.bcancelar(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }
    {
        Tfupdate dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy spy(&dialog, &Tfupdate::cancelRequested);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.cancelled());
        QCOMPARE(spy.count(), 1);
        QVERIFY(dialog.isVisible());
    }
}

void TfupdateTest::renders()
{
    Tfupdate dialog;
    dialog.setProgress(120'000, 200'000);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.size(), QSize(337, 106) * image.devicePixelRatio());
    const QString path = QDir::temp().filePath(QStringLiteral("tarnivelo_Tfupdate.png"));
    QVERIFY(image.save(path));
    // The bar is filled to 60 %: the style shades the highlight colour, so each pixel is judged by which of the
    // highlight and the empty bar's colour it is nearer.
    const QColor fill = dialog.palette().color(QPalette::Highlight);
    const QColor empty = dialog.palette().color(QPalette::Base);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const auto filled = [&](int x) {
        const QColor c = image.pixelColor(x, 48);
        return distance(c, fill) < distance(c, empty);
    };
    QVERIFY(filled(16 + 10));
    QVERIFY(filled(16 + 305 / 2));
    QVERIFY(filled(16 + 305 * 58 / 100));
    QVERIFY(!filled(16 + 305 * 62 / 100));
    QVERIFY(!filled(16 + 305 - 10));
}

QTEST_MAIN(TfupdateTest)

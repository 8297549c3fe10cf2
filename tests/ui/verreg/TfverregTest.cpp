/*
 * Tests the log viewer window as a user meets it: its menus, stored size and columns, copying,
 * deleting, refreshing and scrolling. The fixture copies a log into a temporary directory, writes
 * settings if a test asks for them, and then opens the window, so settings() has to come before
 * open(). The window deletes itself when closed and the fixture follows it through a QPointer.
 * Stored values are checked by reading the ini file anew, and questions to the user are answered
 * by a test double that also records them.
 */
#include "ui/Tfverreg.h"

#include "VerregTestSupport.h"
#include "store/ConnectionLog.h"
#include "store/IniFile.h"
#include "ui/LogTableModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tarnivelo;
using ui::LogTableModel;
using ui::Tfverreg;

namespace {

const QString kEuro = QString(QChar(0x20AC));

// A separator would appear as an empty text, so comparing the whole list also shows that the menu
// has none.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        texts << a->text();
    }
    return texts;
}

// A test may close the viewer or leave it open, and the fixture copes with both.
class TfverregTest : public ::testing::Test {
public: // the table of edge cases reaches them from its lambdas
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath(store::ConnectionLog::fileName());
        iniPath = dir.filePath(QStringLiteral("tarnivelo.ini"));
        // A copy, because several tests append to the log and one deletes it. No settings file is
        // written here, so a test that skips settings() sees the defaults.
        ASSERT_TRUE(ui::testing::copyFixture("registo_viewer.dat", logPath));
    }

    void TearDown() override
    {
        // Null when the test has already closed the window and its deletion has run.
        if (viewer) {
            viewer->close();
        }
        // Deletes the closed window now, while the settings and answering boxes it was given still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Settings given as "key=value" lines of the viewer's section, written to the file first.
    void settings(const QStringList& lines)
    {
        QFile f(iniPath);
        // WriteOnly empties the file first, so each call replaces the earlier settings and does
        // not add to them.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[verreg]\r\n" + lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8());
    }

    // Opens the viewer as the program does: settings loaded from the file, the window created and shown.
    Tfverreg* open()
    {
        // Replaces the settings object of an earlier viewer, so that viewer must be closed and
        // deleted before another is opened.
        ini = std::make_unique<store::IniFile>(iniPath);
        EXPECT_TRUE(ini->load());
        // No owner deletes this: the window frees itself on close, and the QPointer then turns
        // null.
        viewer = new Tfverreg(store::VerregSettings(*ini), logPath, boxes);
        viewer->show();
        // Lets the window be shown and laid out, so that sizes, the scroll range and cell
        // positions are real when the test uses them.
        QCoreApplication::processEvents();
        return viewer;
    }

    // What the file on disk holds for a key of the viewer's section.
    QString stored(const QString& key)
    {
        // Uses an IniFile of its own, so the answer is what has reached the disk and not what the
        // viewer's settings hold in memory.
        store::IniFile file(iniPath);
        (void)file.load(); // a missing file reads as "<none>"
        // The marker keeps a missing key apart from a key stored with an empty value, which the
        // column list relies on.
        return file.readString(QStringLiteral("verreg"), key, QStringLiteral("<none>"));
    }

    QStringList shownHeaders() const
    {
        QStringList texts;
        // Walks the model's columns, so it shows the model's order and not one the header might
        // have been dragged into.
        for (int c = 0; c < viewer->model()->columnCount(); ++c) {
            texts << viewer->model()->headerData(c, Qt::Horizontal).toString();
        }
        return texts;
    }

    QAction* verItem(const QString& caption) const
    {
        for (QAction* a : viewer->mver()->actions()) {
            if (a->text() == caption) {
                return a;
            }
        }
        // A caption that matches no entry gives null, and callers use the result unchecked, so the
        // caption has to be exact.
        return nullptr;
    }

    // Declared first, so it is destroyed last and the files stay in place while the other members
    // go.
    QTemporaryDir dir;
    QString logPath;
    QString iniPath;
    ui::testing::AnsweringBoxes boxes;
    std::unique_ptr<store::IniFile> ini;
    // Does not own the window; it just tells whether it is still there.
    QPointer<Tfverreg> viewer;
};

} // namespace

TEST_F(TfverregTest, CaptionMenusAndDefaults)
{
    open();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Tarnivelo - Ver registo"));
    QStringList menus;
    for (const QAction* a : viewer->menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, QStringList({"Ficheiro", "Editar", "Opções", "Ver"}));
    EXPECT_EQ(actionTexts(viewer->menuBar()->actions()[0]->menu()), QStringList({"Fechar"}));
    EXPECT_EQ(actionTexts(viewer->menuBar()->actions()[1]->menu()), QStringList({"Copiar", "Seleccionar tudo"}));
    EXPECT_EQ(actionTexts(viewer->menuBar()->actions()[2]->menu()), QStringList({"Eliminar tudo..."}));
    EXPECT_EQ(actionTexts(viewer->PopupMenu1()), QStringList({"Copiar", "Seleccionar tudo"}));
    const QStringList kinds = {"Início",   "Duração", "Custo",      "Período",  "Down Nac", "Up Nac",
                               "Down Int", "Up Int",  "Down Total", "Up Total", "Ligação",  "IP Público"};
    EXPECT_EQ(actionTexts(viewer->mver()), kinds);
    for (const QAction* a : viewer->mver()->actions()) {
        EXPECT_TRUE(a->isCheckable() && a->isChecked()) << a->text().toStdString();
    }

    // No settings yet: maximised, a normal size of 623 x 400, every kind at its default width.
    EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);
    // The size the window returns to when it is no longer maximised, kept apart from the size it
    // has now.
    EXPECT_EQ(viewer->normalGeometry().size(), QSize(623, 400));
    EXPECT_EQ(shownHeaders(), kinds);
    const int widths[] = {108, 53, 47, 55, 60, 60, 60, 60, 60, 60, 143, 90};
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(viewer->sg()->columnWidth(c), widths[c]) << c;
    }
    EXPECT_EQ(viewer->sg()->verticalHeader()->defaultSectionSize(), 16);
    EXPECT_EQ(viewer->model()->rowCount(), 7);
}

TEST_F(TfverregTest, StoredSizeStateAndWidthsAreUsedAndKept)
{
    // A width key is numbered one below its kind: c1 belongs to kind 2, Duração, and c10 to kind
    // 11, Ligação. The width thus stays with the kind wherever its column stands.
    settings({"width=700", "height=300", "windowstate=0", "vrcols=2,11", "c1=77", "c10=200"});
    open();
    EXPECT_FALSE(viewer->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    EXPECT_EQ(viewer->size(), QSize(700, 300));
    EXPECT_EQ(shownHeaders(), QStringList({"Duração", "Ligação"}));
    EXPECT_EQ(viewer->sg()->columnWidth(0), 77);
    EXPECT_EQ(viewer->sg()->columnWidth(1), 200);

    // A column resized by the user is stored when the mouse button is released.
    viewer->sg()->horizontalHeader()->resizeSection(1, 150);
    // resizeSection() involves no mouse, so the release that triggers the storing is called by
    // hand.
    viewer->sgMouseUp();
    EXPECT_EQ(stored(QStringLiteral("c10")), QStringLiteral("150"));
    EXPECT_EQ(stored(QStringLiteral("c1")), QStringLiteral("77"));

    // A size different from the stored one, so the values read after closing must have been
    // written by the close.
    viewer->resize(640, 480);
    viewer->close();
    // The deletion asked for by close() waits in the event queue and has to be sent before the
    // pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull()) << "the viewer frees itself when closed";
    EXPECT_EQ(stored(QStringLiteral("width")), QStringLiteral("640"));
    EXPECT_EQ(stored(QStringLiteral("height")), QStringLiteral("480"));
    EXPECT_EQ(stored(QStringLiteral("windowstate")), QStringLiteral("0"));
}

TEST_F(TfverregTest, MaximisedWindowKeepsItsNormalSize)
{
    settings({"width=700", "height=300", "windowstate=0"});
    open();
    viewer->showMaximized();
    viewer->close();
    EXPECT_EQ(stored(QStringLiteral("windowstate")), QStringLiteral("2"));
    // The width of the normal window is stored, not that of the maximised one; otherwise the
    // window would have no smaller size to return to.
    EXPECT_EQ(stored(QStringLiteral("width")), QStringLiteral("700"));
}

TEST_F(TfverregTest, EveryVerItemUncheckedStoresAnEmptyListAndShowsOneEmptyColumn)
{
    open();
    // Everything starts checked, so one trigger per entry takes the list from twelve kinds down to
    // none.
    for (QAction* a : viewer->mver()->actions()) {
        a->trigger();
    }
    EXPECT_EQ(stored(QStringLiteral("vrcols")), QString());
    EXPECT_EQ(viewer->model()->columnCount(), 1);
    EXPECT_EQ(viewer->model()->rowCount(), 0);
    EXPECT_EQ(shownHeaders(), QStringList({QString()}));

    // Reopened, the empty list stays empty rather than falling back to every column.
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Loads the settings from disk again, so the empty list has to survive a whole close and
    // reopen.
    open();
    EXPECT_EQ(viewer->model()->columnCount(), 1);
    EXPECT_EQ(shownHeaders(), QStringList({QString()}));
}

// The window's edge cases, one row each: the log, the stored settings, what the user does, and what shows.
TEST_F(TfverregTest, EdgeCases)
{
    // One row of the table: act may be left empty when opening the window is all that is needed,
    // while check has to be given.
    struct Case {
        const char* name;
        const char* log;
        QStringList settings;
        std::function<void(TfverregTest&)> act;
        std::function<void(TfverregTest&)> check;
    };
    // Sends the help event a resting mouse would cause, without the wait, and returns the tip's
    // text or an empty text when none is up.
    const auto tooltipAt = [](QWidget* viewport, const QPoint& at) {
        // Removes a tip left from before, which could be taken for the answer.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const std::vector<Case> cases = {
        {"a log whose first line is a totals line",
         "registo_totals_first.dat",
         {},
         {},
         [](TfverregTest& t) {
             EXPECT_EQ(t.viewer->model()->cellText(0, 0), QStringLiteral("Totais:"));
             // The blank row after the totals has twelve empty cells, so its text is eleven tabs.
             EXPECT_EQ(t.viewer->model()->copyText(1, 0, 1, 11), QString(11, QLatin1Char('\t')));
         }},
        {"3,1 shows Custo then Início; a Ver click turns it back to ascending kinds",
         "registo_viewer.dat",
         {"vrcols=3,1"},
         [](TfverregTest& t) {
             EXPECT_EQ(t.shownHeaders(), QStringList({"Custo", "Início"}));
             // Adds kind 4 to the list 3,1. The list is rebuilt from the checked entries in menu
             // order, so it becomes 1,3,4 and the stored order is given up.
             t.verItem(QStringLiteral("Período"))->trigger();
         },
         [](TfverregTest& t) {
             EXPECT_EQ(t.shownHeaders(), QStringList({"Início", "Custo", "Período"}));
             EXPECT_EQ(t.stored(QStringLiteral("vrcols")), QStringLiteral("1,3,4"));
         }},
        {"0,13,x,2 shows only Duração",
         "registo_viewer.dat",
         {"vrcols=0,13,x,2"},
         {},
         [](TfverregTest& t) { EXPECT_EQ(t.shownHeaders(), QStringList({"Duração"})); }},
        {"a cost of 5.00 hints 1 002$, the header nothing",
         "registo_viewer.dat",
         {"vrcols=1,3"},
         {},
         [&tooltipAt](TfverregTest& t) {
             QTableView* sg = t.viewer->sg();
             // The viewer opens on the last rows, and a cell scrolled out of view has no position
             // the event could be sent to.
             sg->scrollToTop();
             // With the kinds 1 and 3 shown, column 1 is Custo, and row 1 is the connection that
             // cost 5.00.
             EXPECT_EQ(tooltipAt(sg->viewport(), sg->visualRect(t.viewer->model()->index(1, 1)).center()),
                       QStringLiteral("1 002$"));
             // The header shows the model's header tooltip, and there is none.
             EXPECT_FALSE(t.viewer->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
         }},
        {"dragging Custo from position 3 to 1 stores a list that begins with 3",
         "registo_viewer.dat",
         {},
         [](TfverregTest& t) { t.viewer->sg()->horizontalHeader()->moveSection(2, 0); },
         [](TfverregTest& t) {
             // Custo leaves position 2 and goes to position 0; the rest close up and keep their
             // order.
             EXPECT_EQ(t.stored(QStringLiteral("vrcols")), QStringLiteral("3,1,2,4,5,6,7,8,9,10,11,12"));
             EXPECT_EQ(t.shownHeaders().mid(0, 2), QStringList({"Custo", "Início"}));
             // The header's own move has been taken back and the model's columns follow the new
             // order instead. If both kept it, the column would be moved twice.
             EXPECT_EQ(t.viewer->sg()->horizontalHeader()->visualIndex(0), 0);
         }},
        {"two rows of three cells copy as two lines of three tab-separated texts",
         "registo_viewer.dat",
         {},
         [](TfverregTest& t) {
             const LogTableModel* model = t.viewer->model();
             // Rows 2 and 3 with columns 3 to 5, that is Período, Down Nac and Up Nac.
             t.viewer->sg()->selectionModel()->select(QItemSelection(model->index(2, 3), model->index(3, 5)),
                                                      QItemSelectionModel::ClearAndSelect);
             t.viewer->Copiar1Click();
         },
         [](TfverregTest&) {
             // The second row belongs to the line cut short: its Período is empty, so the row
             // begins with a tab.
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Normal\t512 B\t1 B\r\n\t0 B\t0 B"));
         }},
        {"every Ver item unchecked stores vrcols empty and shows a single empty column",
         "registo_viewer.dat",
         {},
         [](TfverregTest& t) {
             for (QAction* a : t.viewer->mver()->actions()) {
                 a->trigger();
             }
         },
         [](TfverregTest& t) {
             EXPECT_EQ(t.stored(QStringLiteral("vrcols")), QString());
             EXPECT_EQ(t.shownHeaders(), QStringList({QString()}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier window must go before the files are prepared, because closing writes its
        // size and state and would change the settings meant for the next case.
        if (viewer) {
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ASSERT_TRUE(ui::testing::copyFixture(c.log, logPath));
        // A normal window state for all cases; the settings of the case follow it in the same
        // section.
        settings(QStringList{"windowstate=0"} + c.settings);
        open();
        // Calling an empty std::function throws, so a case without an action is skipped here.
        if (c.act) {
            c.act(*this);
        }
        c.check(*this);
    }
}

TEST_F(TfverregTest, CopyOfTwoRowsOfThreeCells)
{
    open();
    QTableView* sg = viewer->sg();
    const LogTableModel* model = viewer->model();
    // The shortcuts are sent to the table, so it should have the focus as it does for a user.
    sg->setFocus();
    sg->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(1, 2)),
                                 QItemSelectionModel::ClearAndSelect);
    const QString expected =
        "05-03-2025 21:14:07\t01:02:05\t1 234.50 " + kEuro + "\r\n06-03-2025 08:00:00\t00:10:00\t5.00 " + kEuro;
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
        // Overwrites the clipboard, so that a text left by the previous key cannot pass for this
        // one's result.
        QGuiApplication::clipboard()->setText(QStringLiteral("-"));
        QTest::keyClick(sg, key, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected) << key;
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("-"));
    // The Copiar entry of the Editar menu: the same text by the third way of copying.
    viewer->menuBar()->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(TfverregTest, SelectAllCopiesTheWholeTable)
{
    settings({"vrcols=1,11"});
    open();
    viewer->Seleccionartudo1Click();
    viewer->Copiar1Click();
    // Rows without a connection name keep their tab, the blank row is a tab alone, and the last
    // row has no line break after it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "05-03-2025 21:14:07\tVodafone Net\r\n"
                                                    "06-03-2025 08:00:00\tLigação móvel " +
                                                        kEuro +
                                                        "\r\n"
                                                        "07-03-2025 09:30:00\tCasa\r\n"
                                                        "08-03-2025 10:00:00\t\r\n"
                                                        "Totais:\t\r\n"
                                                        "\t\r\n"
                                                        "09-03-2025 11:00:00\teth0");
}

TEST_F(TfverregTest, EscapeCloses)
{
    open();
    // Sent to the table and not to the window, because that is where the focus usually is; the key
    // still has to close the window.
    QTest::keyClick(viewer->sg(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
}

TEST_F(TfverregTest, FecharCloses)
{
    open();
    viewer->menuBar()->actions()[0]->menu()->actions()[0]->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
}

TEST_F(TfverregTest, DeleteAsksOnlyWhenTheLogExists)
{
    const QString question = QStringLiteral("Tarnivelo|Deseja eliminar todo o registo de ligações agora?");
    open();
    QAction* eliminar = viewer->menuBar()->actions()[2]->menu()->actions()[0];

    // The first round says no: the question is recorded, but the file and the rows must stay.
    boxes.answer = false;
    eliminar->trigger();
    // The recorded text is the box's title and its question, joined by "|".
    EXPECT_EQ(boxes.asked, std::vector<QString>({question}));
    EXPECT_TRUE(QFile::exists(logPath));
    EXPECT_EQ(viewer->model()->rowCount(), 7);

    boxes.answer = true;
    eliminar->trigger();
    // Two questions so far, one for each trigger while the log existed.
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_EQ(viewer->model()->rowCount(), 0);

    // The file is gone by now, so there is nothing to confirm and the count stays at 2.
    eliminar->trigger();
    EXPECT_EQ(boxes.asked.size(), 2u) << "no log, no question";

    // The next connection starts a new log, and the viewer shows it.
    ASSERT_TRUE(store::ConnectionLog(logPath).AppendLogLine(
        QStringLiteral("10-03-2025;12:00:00;00:00:05;0.01;Normal;ppp0;0;0;0;0;0;0;")));
    // Follows a log that was deleted and begun again: the viewer must read the new file from its
    // start, not from where it had got to in the old one.
    viewer->Actualizar();
    ASSERT_EQ(viewer->model()->rowCount(), 1);
    // Column 10 is kind 11, the connection's name.
    EXPECT_EQ(viewer->model()->cellText(0, 10), QStringLiteral("ppp0"));
}

TEST_F(TfverregTest, RefreshAfterAnAppendAddsTheRowAndShowsIt)
{
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Enough rows to overflow the window, so that the scroll bar has somewhere to go.
    for (int i = 0; i < 200; ++i) {
        f.write("\r\n01-02-2025;10:00:00;00:00:05;0.01;Normal;eth0;0;0;0;0;0;0;");
    }
    // Flushes the lines before the viewer reads the file; otherwise some could be missing when it
    // opens.
    f.close();
    settings({"windowstate=0"});
    open();
    QScrollBar* bar = viewer->sg()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens on the last rows";
    // Guards the check above, which would also hold for 0 == 0 if all the rows fitted.
    EXPECT_GT(bar->maximum(), 0);

    // Attached after opening, so the filling at start is not counted and a reset seen here comes
    // from the refresh.
    QSignalSpy resets(viewer->model(), &QAbstractItemModel::modelReset);
    const int before = viewer->model()->rowCount();
    ASSERT_TRUE(store::ConnectionLog(logPath).AppendLogLine(
        QStringLiteral("10-03-2025;12:00:00;00:00:05;0.01;Normal;ppp0;0;0;0;0;0;0;")));
    viewer->Actualizar();
    EXPECT_EQ(viewer->model()->rowCount(), before + 1);
    // The old row count is the index of the first new row.
    EXPECT_EQ(viewer->model()->cellText(before, 10), QStringLiteral("ppp0"));
    EXPECT_EQ(resets.count(), 0) << "only the new line was read";
    // The range has grown with the new row, so the bar has to move for this to hold: a view
    // standing at the end stays at the end.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TfverregTest, WheelMovesOneLine)
{
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::Append));
    for (int i = 0; i < 100; ++i) {
        f.write("\r\n01-02-2025;10:00:00;00:00:05;0.01;Normal;eth0;0;0;0;0;0;0;");
    }
    f.close();
    settings({"windowstate=0"});
    open();
    QTableView* sg = viewer->sg();
    // Set before the scroll bar, because choosing a current cell may scroll the view to it.
    sg->setCurrentIndex(viewer->model()->index(3, 1));
    QScrollBar* bar = sg->verticalScrollBar();
    // A start away from both ends, so movement either way is not cut off.
    bar->setValue(10);
    const QPoint at = sg->viewport()->rect().center();
    // Takes the turn in eighths of a degree, as Qt does: 120 is one notch, and a negative value
    // scrolls down.
    auto wheel = [&](int delta) {
        QWheelEvent event(at, sg->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(sg->viewport(), &event);
    };
    wheel(-120);
    // One line for a notch, where Qt's usual setting would move three.
    EXPECT_EQ(bar->value(), 11);
    wheel(120);
    wheel(120);
    EXPECT_EQ(bar->value(), 9);
    // A fine-grained wheel moves a line once a whole notch has turned.
    wheel(-60);
    EXPECT_EQ(bar->value(), 9);
    wheel(-60);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(sg->currentIndex(), viewer->model()->index(3, 1)) << "the selection does not move";
}

// Makes a picture for people to look at and judges nothing about it; it is skipped in an ordinary
// run.
TEST_F(TfverregTest, Screenshot)
{
    const QString target = qEnvironmentVariable("TARNIVELO_SCREENSHOT");
    if (target.isEmpty()) {
        GTEST_SKIP() << "set TARNIVELO_SCREENSHOT to a PNG path to render the window";
    }
    // A fixed size and a normal state, so that pictures from different runs can be compared.
    settings({"windowstate=0", "width=780", "height=260"});
    open();
    viewer->sg()->selectionModel()->select(QItemSelection(viewer->model()->index(1, 1), viewer->model()->index(2, 3)),
                                           QItemSelectionModel::ClearAndSelect);
    QCoreApplication::processEvents();
    // The image format follows from the file name's extension, and a path that cannot be written
    // fails the test.
    ASSERT_TRUE(viewer->grab().save(target));
}

/*
 * Shows the connection log in a table and keeps the choice, order and widths of its columns in the
 * settings. The list m_columns holds column kinds, numbered from 1, and decides what is shown:
 * menu clicks and header drags change it, store it and call Actualizar, which gives it to the
 * model, sets the widths and applies what the follower has read. Widths travel back from the
 * header to the settings after a mouse release, and the window's size and state are stored on
 * closing.
 */
#include "ui/Tfverreg.h"

#include "ui/FormFont.h"
#include "ui/GridCellDelegate.h"
#include "ui/LogTableModel.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tarnivelo::ui {

namespace {

constexpr int kRowHeight = 16;
constexpr int kDefaultColumnWidth = 25;
// Stored widths are taken as they are, within what a screen can show.
constexpr int kMaxWidth = 16384;

} // namespace

// The follower is built from m_logPath because logPath has been moved from by then. This depends
// on m_logPath being declared before m_follower in the class.
Tfverreg::Tfverreg(store::VerregSettings settings, QString logPath, MessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_boxes(boxes), m_logPath(std::move(logPath)), m_follower(m_logPath)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tarnivelo - Ver registo"));
    setFont(FormFont());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bevel1 = new QFrame(central);
    bevel1->setFrameShape(QFrame::HLine);
    bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevel1);
    auto* panel1 = new QWidget(central);
    auto* panelLayout = new QVBoxLayout(panel1);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(panel1, 1);
    setCentralWidget(central);

    m_model = new LogTableModel(this);
    m_sg = new QTableView(panel1);
    m_sg->setModel(m_model);
    // The view does not take ownership of a delegate, so the delegate gets the view as its parent
    // and is freed with it.
    m_sg->setItemDelegate(new GridCellDelegate(m_sg));
    m_sg->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_sg->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sg->setShowGrid(true);
    m_sg->setWordWrap(false);
    // Makes the scroll bar count rows, which the wheel handling in eventFilter needs to move by
    // whole lines.
    m_sg->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_sg->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_sg->verticalHeader()->hide();
    // The style's own minimum could otherwise be taller than kRowHeight.
    m_sg->verticalHeader()->setMinimumSectionSize(1);
    m_sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_sg->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = m_sg->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultSectionSize(kDefaultColumnWidth);
    // Lets the user drag a column shut; Actualizar accepts a stored width of 0 as well.
    header->setMinimumSectionSize(0);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panelLayout->addWidget(m_sg);

    // Keys go to the table itself, but wheel and mouse events go to the viewports, so the filter
    // is needed on all three objects.
    m_sg->installEventFilter(this);
    m_sg->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionMoved, this, &Tfverreg::onSectionMoved);

    // MainMenu1
    QMenu* ficheiro = menuBar()->addMenu(QStringLiteral("Ficheiro"));
    connect(ficheiro->addAction(QStringLiteral("Fechar")), &QAction::triggered, this, &Tfverreg::Sair1Click);
    QMenu* editar = menuBar()->addMenu(QStringLiteral("Editar"));
    connect(editar->addAction(QStringLiteral("Copiar")), &QAction::triggered, this, &Tfverreg::Copiar1Click);
    connect(editar->addAction(QStringLiteral("Seleccionar tudo")), &QAction::triggered, this,
            &Tfverreg::Seleccionartudo1Click);
    QMenu* opcoes = menuBar()->addMenu(QStringLiteral("Opções"));
    connect(opcoes->addAction(QStringLiteral("Eliminar tudo...")), &QAction::triggered, this,
            &Tfverreg::Eliminartudo2Click);
    m_mver = menuBar()->addMenu(QStringLiteral("Ver"));

    m_popupMenu1 = new QMenu(this);
    connect(m_popupMenu1->addAction(QStringLiteral("Copiar")), &QAction::triggered, this, &Tfverreg::Copiar1Click);
    connect(m_popupMenu1->addAction(QStringLiteral("Seleccionar tudo")), &QAction::triggered, this,
            &Tfverreg::Seleccionartudo1Click);
    m_sg->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so it is mapped from the
    // viewport and not from the table.
    connect(m_sg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popupMenu1->popup(m_sg->viewport()->mapToGlobal(pos)); });

    // The size and state the window had when it was last closed, centred on the screen.
    resize(std::clamp(m_settings.width(), 1, kMaxWidth), std::clamp(m_settings.height(), 1, kMaxWidth));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Comes after the size and position, so that those remain the normal geometry Restore()
    // returns to. A stored value that is neither normal nor minimised opens the window maximised.
    switch (m_settings.windowState()) {
    case store::VerregSettings::kNormal: break;
    case store::VerregSettings::kMinimised: setWindowState(Qt::WindowMinimized); break;
    default: setWindowState(Qt::WindowMaximized); break;
    }

    // The item for a kind sits at index kind - 1 in m_verItems; the loop below and mverItemClick
    // both count on that.
    for (int kind = 1; kind <= LogTableModel::kKinds; ++kind) {
        QAction* item = m_mver->addAction(LogTableModel::kindHeader(kind));
        item->setCheckable(true);
        // Setting a check mark from code does not emit triggered, so ticking the stored kinds
        // below does not write the list back.
        connect(item, &QAction::triggered, this, &Tfverreg::mverItemClick);
        m_verItems.push_back(item);
    }
    m_columns = LogTableModel::parseColumnList(m_settings.columnList());
    for (const int kind : m_columns) {
        m_verItems[static_cast<std::size_t>(kind - 1)]->setChecked(true);
    }
}

Tfverreg::~Tfverreg() = default;

void Tfverreg::Restore()
{
    showNormal();
    raise();
    activateWindow();
}

void Tfverreg::Actualizar()
{
    // Painting is held back until the columns, widths and rows all fit together. The model gets
    // its columns first, because a section must exist before it can be sized.
    m_sg->setUpdatesEnabled(false);
    m_model->setColumns(m_columns);
    QHeaderView* header = m_sg->horizontalHeader();
    if (m_columns.empty()) {
        header->resizeSection(0, kDefaultColumnWidth);
    }
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const int kind = m_columns[i];
        // Widths are looked up by kind and not by position, so a column takes its width along when
        // it moves.
        const int width = m_settings.columnWidth(kind, LogTableModel::kindDefaultWidth(kind));
        header->resizeSection(static_cast<int>(i), std::clamp(width, 0, kMaxWidth));
    }
    m_model->apply(m_follower.Read());
    m_sg->scrollToBottom();
    m_sg->setUpdatesEnabled(true);
}

void Tfverreg::Sair1Click()
{
    close();
}

// Copies the smallest rectangle that holds all the selected ranges: rows 2 to 5 and 4 to 9 give 2
// to 9. The value -1 stands for no range seen yet.
void Tfverreg::Copiar1Click()
{
    const QItemSelection selection = m_sg->selectionModel()->selection();
    int top = -1;
    int left = -1;
    int bottom = -1;
    int right = -1;
    for (const QItemSelectionRange& range : selection) {
        top = top < 0 ? range.top() : std::min(top, range.top());
        left = left < 0 ? range.left() : std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    if (top < 0) {
        // The cell with the focus counts as selected when nothing else is.
        const QModelIndex current = m_sg->currentIndex();
        if (!current.isValid()) {
            return;
        }
        top = bottom = current.row();
        left = right = current.column();
    }
    QGuiApplication::clipboard()->setText(m_model->copyText(top, left, bottom, right));
}

void Tfverreg::Seleccionartudo1Click()
{
    m_sg->selectAll();
    m_sg->viewport()->update();
}

void Tfverreg::Eliminartudo2Click()
{
    if (!QFile::exists(m_logPath)) {
        return;
    }
    if (m_boxes.AskYesNo(QStringLiteral("Tarnivelo"),
                         QStringLiteral("Deseja eliminar todo o registo de ligações agora?"))) {
        QFile::remove(m_logPath);
        // The rows are not cleared by hand; the table shows what the follower reads after the
        // removal.
        Actualizar();
    }
}

void Tfverreg::mverItemClick()
{
    // An order made by dragging is lost here: with 3, 1 shown and kind 2 ticked, the list becomes
    // 1, 2, 3.
    m_columns.clear();
    for (std::size_t i = 0; i < m_verItems.size(); ++i) {
        if (m_verItems[i]->isChecked()) {
            m_columns.push_back(static_cast<int>(i) + 1);
        }
    }
    storeColumnList();
    Actualizar();
}

void Tfverreg::sgColumnMoved(int from, int to)
{
    if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= m_columns.size() ||
        static_cast<std::size_t>(to) >= m_columns.size()) {
        return;
    }
    const int kind = m_columns[static_cast<std::size_t>(from)];
    // Because the column is taken out first, `to` is its final position: moving 0 to 2 in 1, 2, 3,
    // 4 gives 2, 3, 4 and then 2, 3, 1, 4. If `to` was the last position, it now equals the size
    // and the insert appends.
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, kind);
    storeColumnList();
    Actualizar();
}

void Tfverreg::onSectionMoved(int /*logical*/, int oldVisual, int newVisual)
{
    // The header only shows the move; the column list decides the order, so the header goes back to showing the
    // columns in model order and the model is rebuilt from the new list.
    {
        // Without the blocker, moving the section back would emit sectionMoved and enter this slot
        // again. Its scope ends before sgColumnMoved, because the table has to hear of the
        // resizing done there.
        const QSignalBlocker blocker(m_sg->horizontalHeader());
        m_sg->horizontalHeader()->moveSection(newVisual, oldVisual);
    }
    sgColumnMoved(oldVisual, newVisual);
}

// Actualizar sizes the columns from the settings, so a new width has to be stored here or the next
// refresh would undo it. Position i in the header matches m_columns[i] because onSectionMoved
// reverses the header's own moves.
void Tfverreg::sgMouseUp()
{
    const QHeaderView* header = m_sg->horizontalHeader();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        m_settings.setColumnWidth(m_columns[i], header->sectionSize(static_cast<int>(i)));
    }
    m_settings.flush();
}

void Tfverreg::storeColumnList()
{
    m_settings.setColumnList(LogTableModel::columnListText(m_columns));
    m_settings.flush();
}

// Returns true when the key has been used up. Called from eventFilter for keys sent to the table
// and from keyPressEvent for those that reach the window.
bool Tfverreg::handleKey(QKeyEvent* event)
{
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return true;
    }
    if (ctrl && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
        Copiar1Click();
        return true;
    }
    return false;
}

bool Tfverreg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sg) {
        if (event->type() == QEvent::KeyPress) {
            // A false result lets the table handle the key itself, as it must for the arrow keys.
            return handleKey(static_cast<QKeyEvent*>(event));
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // The table would take Ctrl+C for the current cell alone.
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & Qt::ControlModifier) != 0 &&
                (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert)) {
                // An accepted override makes Qt deliver the combination as an ordinary key press,
                // which then gets to handleKey.
                event->accept();
                return true;
            }
        }
    } else if (watched == m_sg->viewport() && event->type() == QEvent::Wheel) {
        // One line per notch of the wheel; the selection stays where it is.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads and fine wheels send less than a full step of 120 at a time, so the rest is
        // carried over: three deltas of 50 give no line, no line, then one line with 30 left. A
        // positive delta scrolls up, hence the minus below.
        m_wheelRemainder += wheel->angleDelta().y();
        const int lines = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
        m_wheelRemainder -= lines * QWheelEvent::DefaultDeltasPerStep;
        QScrollBar* bar = m_sg->verticalScrollBar();
        bar->setValue(bar->value() - lines);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == m_sg->viewport() || watched == m_sg->horizontalHeader()->viewport())) {
        // After the header or table has seen the release, so a resize has its final width.
        QMetaObject::invokeMethod(this, &Tfverreg::sgMouseUp, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfverreg::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event)) {
        QMainWindow::keyPressEvent(event);
    }
}

void Tfverreg::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A spontaneous show is the window system bringing the window back. The others load the log,
    // including the first one, as the constructor fills in no rows.
    if (!event->spontaneous()) {
        Actualizar();
    }
}

void Tfverreg::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // An ignored close stores nothing, and m_stored keeps a second close event from writing again.
    if (!event->isAccepted() || m_stored) {
        return;
    }
    m_stored = true;
    const Qt::WindowStates state = windowState();
    // Tested first because a minimised window can carry the maximised flag as well.
    if (state & Qt::WindowMinimized) {
        m_settings.setWindowState(store::VerregSettings::kMinimised);
    } else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        m_settings.setWindowState(store::VerregSettings::kMaximised);
    } else {
        // The size is stored only in the normal state; a maximised window would put the screen's
        // size in place of the user's.
        m_settings.setSize(width(), height());
        m_settings.setWindowState(store::VerregSettings::kNormal);
    }
    m_settings.flush();
}

} // namespace tarnivelo::ui

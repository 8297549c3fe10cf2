#pragma once

#include "store/LogFollower.h"
#include "store/VerregSettings.h"
#include "ui/MessageBoxes.h"

#include <QMainWindow>

#include <vector>

class QAction;
class QMenu;
class QTableView;

namespace tarnivelo::ui {

class LogTableModel;

// The log viewer: the connection log as a table whose columns the user picks, orders and sizes (all kept in the
// settings file), with copying to the clipboard and deleting the whole log. It frees itself when closed.
class Tfverreg : public QMainWindow {
    Q_OBJECT

public:
    // `settings` is the program's settings file, written through for the viewer's own section.
    Tfverreg(store::VerregSettings settings, QString logPath, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~Tfverreg() override;

    QTableView* sg() const { return m_sg; }
    LogTableModel* model() const { return m_model; }
    QMenu* mver() const { return m_mver; }
    QMenu* PopupMenu1() const { return m_popupMenu1; }
    const std::vector<int>& columnList() const { return m_columns; }

    // Opening it again: a minimised or maximised viewer returns to its normal size and comes to the front.
    void Restore();

public Q_SLOTS:
    // Brings the table up to date with the log: only appended lines are read when nothing else changed.
    void Actualizar();
    void Sair1Click();
    void Copiar1Click();
    void Seleccionartudo1Click();
    void Eliminartudo2Click();
    // A "Ver" item was clicked (its check already flipped): the list becomes the checked kinds, ascending.
    void mverItemClick();
    // The user dragged the column at position `from` to position `to` (both from 0).
    void sgColumnMoved(int from, int to);
    // A mouse button was released over the table, which ends any column resize: every width is stored.
    void sgMouseUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Escape, Ctrl+C and Ctrl+Insert, seen before the table gets them.
    bool handleKey(QKeyEvent* event);
    void storeColumnList();
    void onSectionMoved(int logical, int oldVisual, int newVisual);

    store::VerregSettings m_settings;
    MessageBoxes& m_boxes;
    QString m_logPath;
    store::LogFollower m_follower;
    std::vector<int> m_columns;

    LogTableModel* m_model = nullptr;
    QTableView* m_sg = nullptr;
    QMenu* m_mver = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    std::vector<QAction*> m_verItems;
    int m_wheelRemainder = 0;
    bool m_stored = false;
};

} // namespace tarnivelo::ui

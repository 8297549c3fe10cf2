#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnivelo::ui {

// The progress of the installer's download: a window of its own (its own task-bar entry, not modal) with a bar
// and "&Cancelar". Cancelling only raises the flag; the download breaks off at its next progress call and the
// owner then closes the dialog.
class Tfupdate : public QDialog {
    Q_OBJECT

public:
    explicit Tfupdate(QWidget* parent = nullptr);

    bool cancelled() const { return m_cancelled; }
    QLabel* Label1() const { return m_label1; }
    QProgressBar* ProgressBar1() const { return m_progressBar1; }
    QPushButton* bcancelar() const { return m_bcancelar; }

public Q_SLOTS:
    // The transfer's progress: bytes so far and the announced total; a total below 0 (unknown) gives a busy bar.
    void setProgress(qint64 received, qint64 total);
    void bcancelarClick();

public:
    // Escape, like the button, only asks for the cancel: the dialog stays until the download has ended.
    void reject() override;

Q_SIGNALS:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_label1 = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
    QPushButton* m_bcancelar = nullptr;
    bool m_cancelled = false;
};

} // namespace tarnivelo::ui

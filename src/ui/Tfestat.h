#pragma once

#include "rules/MonitorSnapshot.h"
#include "ui/ControlView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <deque>
#include <optional>
#include <vector>

class QFrame;
class QGroupBox;
class QLabel;
class QTabWidget;

namespace tarnivelo::ui {

// The statistics window: the current connection's speeds, graphs and figures on one page, the month's totals, its
// elapsed time and the month-end estimates on the other. It is made once, hidden, and only shown and hidden until
// the program ends. It shows only what the monitor's snapshots carry and reads no clock of its own.
class Tfestat : public QWidget {
    Q_OBJECT

public:
    explicit Tfestat(QWidget* parent = nullptr);

    // The graphs' current pictures, for the status server's images.
    QImage downloadGraph() const { return m_scope1->control().Bitmap(); }
    QImage uploadGraph() const { return m_scope2->control().Bitmap(); }

    QTabWidget* PageControl1() const { return m_pageControl1; }
    const TScope& Scope1() const { return m_scope1->control(); }
    const TScope& Scope2() const { return m_scope2->control(); }
    const TIndicator& Indicator1() const { return m_indicator1->control(); }
    const TIndicator& Indicator2() const { return m_indicator2->control(); }
    const TSimplePie& SimplePie1() const { return m_simplePie1->control(); }

public Q_SLOTS:
    // Every text figure and the pie, from one tick's snapshot; kept for the next showing.
    void Actualizar(const tarnivelo::rules::TickSnapshot& snapshot);
    // Keeps the tick's snapshot for the next showing without refreshing anything (while the window is hidden).
    void remember(const tarnivelo::rules::TickSnapshot& snapshot);
    // Speeds and meters (while visible) and one step of both graphs (always).
    void ActualizarVel(const tarnivelo::rules::SpeedSample& sample);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A group of figures: captions with values on the left, counters in two columns on the right.
    struct FigureGroup {
        QGroupBox* box = nullptr;
        std::vector<QLabel*> captions;
        std::vector<QLabel*> values;
        QFrame* bevel = nullptr;
        std::array<QLabel*, 2> headers{};     // "Download", "Upload"
        std::array<QLabel*, 3> rowCaptions{}; // "Nacional:", "Internacional:", "Total/Indif.:"
        std::array<QLabel*, 6> counters{};
    };

    QGroupBox* speedGroup(QWidget* page, const QString& title, int top, const QString& suffix, TColor foreground,
                          TColor gridcolor, TColor linecolor, IndicatorView*& indicator, QLabel*& speed,
                          ScopeView*& scope);
    QLabel* caption(QWidget* parent, const QString& text, int left, int top);
    QLabel* value(QWidget* parent, const QString& name, int left, int top, int width);
    FigureGroup& counterGrid(QGroupBox* group, const QString& prefix, std::array<QLabel*, 6>& labels);
    void fitToFont();
    void showCounters(const std::array<QLabel*, 6>& labels, const rules::TrafficCounters& shown,
                      const rules::TrafficCounters& withoutExceptions);
    static void showMoney(QLabel* label, double euros);

    QTabWidget* m_pageControl1 = nullptr;
    IndicatorView* m_indicator1 = nullptr;
    IndicatorView* m_indicator2 = nullptr;
    QLabel* m_vdownload = nullptr;
    QLabel* m_vupload = nullptr;
    ScopeView* m_scope1 = nullptr;
    ScopeView* m_scope2 = nullptr;
    SimplePieView* m_simplePie1 = nullptr;

    QLabel* m_linicio = nullptr;
    QLabel* m_lduracao = nullptr;
    QLabel* m_lperiodo = nullptr;
    QLabel* m_lcusto = nullptr;
    std::array<QLabel*, 6> m_lcounters{}; // in the order download, upload, downnac, upnac, downint, upint
    QLabel* m_tduracao = nullptr;
    QLabel* m_tcusto = nullptr;
    std::array<QLabel*, 6> m_tcounters{};
    QLabel* m_eduracao = nullptr;
    QLabel* m_ecusto = nullptr;
    std::array<QLabel*, 6> m_ecounters{};

    std::deque<FigureGroup> m_figureGroups;
    std::optional<rules::TickSnapshot> m_last;
};

} // namespace tarnivelo::ui

#pragma once

#include <QObject>

class TfestatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAndCaptions();
    void noTextRunsIntoAnother();
    void laidOutInTheWindowsFont();
    void labelsHoldTheirWidestFigures_data();
    void labelsHoldTheirWidestFigures();
    void separatorsStartInsideTheirFrames();
    void createdHiddenWithClearedGraphs();
    void beforeFirstConnection();
    void duringConnectionFillsEveryLabel();
    void afterConnectionKeepsItsFigures();
    void noAutomaticResetZeroesEstimatesAndPie();
    void holidayInPeriodHint();
    void speedsFillMetersAndGraphs();
    void hiddenWindowStillAdvancesGraphs();
    void escapeHidesAndShowingReturnsToFirstPage();
};

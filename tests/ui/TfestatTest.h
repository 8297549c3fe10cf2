/*
 * Lists the statistics window tests as private slots, which QtTest runs in the order declared.
 */
#pragma once

#include <QObject>

class TfestatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAndCaptions();
    void noTextRunsIntoAnother();
    void laidOutInTheWindowsFont();
    /* QtTest pairs the two slots by name: the one ending in _data fills the table, then the other
       runs once per row. */
    void labelsHoldTheirWidestFigures_data();
    void labelsHoldTheirWidestFigures();
    void separatorsStartInsideTheirFrames();
    void centredPosition_data();
    void centredPosition();
    void centredAtEveryShowing();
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

/*
 * Declares the Qt Test class for the totals reset prompt; each private slot is one test.
 */
#pragma once

#include <QObject>

class TfresetotsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAndTexts();
    void countdownResetsAtZero();
    void naoClosesWithoutReset();
    void simResetsOnce();
    void escapeDoesNotReset();
    void hidingDoesNotRestartCountdown();
};

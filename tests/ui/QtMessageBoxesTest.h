/*
 * Declares the message box tests, which QtTest finds as private slots.
 */
#pragma once

#include <QObject>

class QtMessageBoxesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void askYesNoAnswersSim();
    void askYesNoAnswersNao();
    void onTopBoxesStayAboveOtherWindows();
};

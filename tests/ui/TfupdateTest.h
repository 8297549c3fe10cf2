/*
 * Declares the Qt Test class for the download progress dialog, one private slot per test.
 */
#pragma once

#include <QObject>

class TfupdateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAndTexts();
    void progressFollowsTheTransfer();
    void cancelAndEscapeOnlyRaiseTheFlag();
    void renders();
};

/*
 * Declares a Qt Test class: the test runner calls its private slots in the order declared, with
 * cleanup() run after each test function. The public openUrl() slot is not run as a test. It
 * records each address it receives, so that a test can look at what was opened.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class TfopcoesTest : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Stands in for the desktop's browser.
    void openUrl(const QUrl& url) { m_opened.append(url); }

private Q_SLOTS:
    void cleanup();
    void treeAndPages();
    void conversions();
    void everyFieldShowsAndApplies();
    void everyFieldOnItsPage();
    void badFieldsNameThemselves();
    void firstBadFieldNamed();
    void shownControls();
    void applyOrder();
    void httpServerThatDoesNotListen();
    void aplicarOkCancelEscape();
    void oneDialogAtATime();
    void hintPresets();
    void autoExecEditor();
    void badFieldAppliesNothing();
    void textsTheFileCannotHold();
    void chosenProgramTheFileCannotHold();
    void heldTextsRoundTrip();
    void actionButtons();
    void dynDnsFields();
    void interfacePage();
    void internetLink();
    void meteredOnly();
    void routerChoice();
    void routerSearch();
    void routerSearchOfClosedDialog();
    void passwordsShowStars();
    void spinsBringTypedNumbersIntoRange();
    void renderPages();

private:
    // Belongs to the test object, which serves all test functions, so addresses stay here until
    // something clears them.
    QList<QUrl> m_opened;
};

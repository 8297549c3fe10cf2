/*
 * Runs two QtTest classes in turn under one QApplication and returns their statuses combined,
 * nonzero if either fails.
 */
#include "QtMessageBoxesTest.h"
#include "TfresetotsTest.h"

#include <QApplication>
#include <QTest>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TfresetotsTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        QtMessageBoxesTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

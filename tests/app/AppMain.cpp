#include <QApplication>

#include <gtest/gtest.h>

// The main form opens dialogs and runs a timer, so the tests run inside an application object.
int main(int argc, char** argv)
{
    // Test discovery runs the binary outside ctest's environment, with no display to open.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QApplication>

#include <gtest/gtest.h>

// Windows and the tray need an application object; the tests run inside one.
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

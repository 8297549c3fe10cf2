#ifdef TARNIVELO_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

#include <cstdlib>

// The main of every GoogleTest program. The code under test hands results to the main thread by queued calls,
// and windows need an application object, so every program runs inside one.
int main(int argc, char** argv)
{
    // Requests to the tests' loopback servers must not wander off to a proxy of the machine.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::unsetenv(name);
    }
#ifdef TARNIVELO_TEST_GUI
    // Test discovery runs the binary outside ctest's environment, with no display to open.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

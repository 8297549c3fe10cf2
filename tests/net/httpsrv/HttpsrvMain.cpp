#include <QCoreApplication>

#include <gtest/gtest.h>

// The server hands work to the main thread's event loop, so the tests run with an application object and spin
// its loop whenever they wait for a client.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

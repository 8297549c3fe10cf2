#include <QCoreApplication>

#include <gtest/gtest.h>

// The tests talk to the program over the session bus and wait for its signals, which needs an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

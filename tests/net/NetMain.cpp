#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The services hand results to the main thread by queued calls: the tests need an event loop to hear them.
int main(int argc, char** argv)
{
    // Requests to the loopback servers must not wander off to a proxy of the machine.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::unsetenv(name);
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

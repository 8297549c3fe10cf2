#include "sources/ApplicationWatch.h"

#include "TcpLab.h"
#include "TestCgroups.h"
#include "support/NetworkNamespace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <arpa/inet.h>

using namespace tarnivelo::sources;
using namespace tarnivelo::sourcestest;
using tarnivelo::testsupport::NamespacePair;
using tarnivelo::testsupport::TestCgroups;

// An application the desktop started in a unit of its own sends across the counted link: the watch hands its bytes
// to the tick under its desktop entry's name, once, and nothing more until it sends again.
TEST(ApplicationWatch, AnApplicationsBytesOnTheLinkAreTakenOnceUnderItsName)
{
    const QString unavailable = tarnivelo::testsupport::namespaceTestsUnavailable();
    if (!unavailable.isEmpty()) {
        GTEST_SKIP() << unavailable.toStdString();
    }
    TestCgroups cgroups;
    if (!cgroups.unavailable().isEmpty()) {
        GTEST_SKIP() << cgroups.unavailable().toStdString();
    }
    NamespacePair pair;
    const QString failure = pair.Make(QStringLiteral("aw"), QStringLiteral("10.215"));
    if (!pair.available()) {
        GTEST_SKIP() << failure.toStdString();
    }
    ASSERT_EQ(failure, QString());

    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/applications")));
    QFile desktop(data.path() + QStringLiteral("/applications/org.example.Editor.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Text Editor\nName[pt_PT]=Editor de Texto\n"
                  "Icon=org.example.Editor\nExec=editor %U\n");
    desktop.close();
    const QString scope = cgroups.top() + QStringLiteral("/app-gnome-org.example.Editor-123.scope");
    ASSERT_TRUE(cgroups.Make(scope));

    EchoServer server;
    ASSERT_TRUE(tarnivelo::testsupport::inNamespace(pair.nsB, [&] { return server.Listen(pair.addressB); }));
    auto watch = tarnivelo::testsupport::inNamespace(pair.nsA, [&] {
        return std::make_unique<ApplicationWatch>(
            ApplicationNames(CgroupDirectory(cgroups.mount()), DesktopEntries({data.path()})));
    });
    AdapterAddresses link;
    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, pair.addressA.toLatin1().constData(), &address), 1);
    link.ipv4 = {ntohl(address.s_addr)};
    watch->SetLink(link);

    const int namespaceA = openNamespace(pair.nsA);
    ASSERT_GE(namespaceA, 0);
    EchoClient client;
    ASSERT_TRUE(client.Start(QFile::encodeName(cgroups.mount() + scope + QStringLiteral("/cgroup.procs")), namespaceA,
                             SocketAddress::Of(pair.addressB, server.port)));
    ::close(namespaceA);
    ASSERT_TRUE(client.Connect());
    constexpr quint64 sent = 1'000'000;
    ASSERT_TRUE(client.Echo(sent));

    // The echo comes back whole before Echo returns; the watch's next reads hand it over. The SYN is a byte of the
    // upload's sequence space.
    ApplicationWatch::Usage editor;
    tarnivelo::testsupport::waitFor(
        [&] {
            for (const ApplicationWatch::Usage& usage : watch->Take()) {
                EXPECT_EQ(usage.application.key, QStringLiteral("org.example.Editor.desktop"));
                editor.application = usage.application;
                editor.download += usage.download;
                editor.upload += usage.upload;
            }
            return editor.download >= sent && editor.upload >= sent + 1;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(editor.application, (Application{"org.example.Editor.desktop", "Editor de Texto", "org.example.Editor"}));
    EXPECT_EQ(editor.download, sent);
    EXPECT_EQ(editor.upload, sent + 1);

    // Taken once: a second later there is nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(watch->Take().empty());
}

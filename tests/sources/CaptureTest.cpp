/*
 * Runs a Capture on a temporary folder of range files and checks what it reports, what it counts,
 * and when its thread and the capture library are alive. The fixture provides the Qt application
 * and loads libpcap, skipping the test if that fails. RangeErrors collects the messages, which
 * arrive through the event loop, so a test has to process events before it looks at them.
 */
#include "sources/Capture.h"

#include "sources/Pcap.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace tarnivelo::sources {
namespace {

// What a capture reported of its range files, and whether it did so in the main thread.
struct RangeErrors {
    struct Reported {
        QString text;
        bool inMainThread = false;
    };
    std::vector<Reported> errors;

    // The connection has no receiver object, so the lambda runs in whichever thread emits the
    // signal; that makes the thread check meaningful. It holds `this`, so the listener must
    // outlive the capture's last signal.
    void listen(Capture& capture)
    {
        QObject::connect(&capture, &Capture::rangeFileError, [this](const QString& text) {
            errors.push_back({text, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
    }
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt allows one application object per process, so an existing one is used. Queued
        // messages need it to be delivered.
        if (QCoreApplication::instance() == nullptr) {
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
        if (!Pcap::Load(Pcap::DefaultLibraryNames())) {
            GTEST_SKIP() << "libpcap is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
    }

    // Runs after the test body, whose local Capture is gone by then.
    void TearDown() override { UnloadCaptureLibrary(); }

    void WriteRanges(const char* name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    template <typename Done> bool ProcessEventsUntil(Done done, int ms = 3000) { return QTest::qWaitFor(done, ms); }

    // QCoreApplication keeps references to argc and argv, so these are members, declared before
    // m_app to be destroyed after it.
    int m_argc = 1;
    char m_name[16] = "tests_sources";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
    QTemporaryDir m_dir;
    RangeErrors m_reported;
};

TEST_F(CaptureTest, RangeFileMessagesAreShownByTheMainThread)
{
    WriteRanges("rangesnac.txt", "198.51.100.0/24\n10.1\n\n10.0.0.9 - 10.0.0.1\n");
    WriteRanges("rangesloc.txt", "# local\r\n192.168.0.0/16 - 1\r\n");
    Capture capture(m_dir.path());
    m_reported.listen(capture);
    capture.Start(QStringLiteral("tarnivelo-none0")); // no such adapter: the thread keeps trying
    EXPECT_TRUE(capture.ThreadRunning());

    // The wait ends at three messages; the exact count is checked below, so a surplus one already
    // delivered fails the test.
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_reported.errors.size() >= 3; }));
    // The files are named as the program opens them, without the folder.
    const QString expected[] = {
        QStringLiteral("Erro no ficheiro de ranges \"rangesnac.txt\" (linha 2)."),
        QStringLiteral("Erro no ficheiro de ranges \"rangesnac.txt\" (linha 4)."),
        QStringLiteral("Erro no ficheiro de ranges \"rangesloc.txt\" (linha 2)."),
    };
    ASSERT_EQ(m_reported.errors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_reported.errors[i].text, expected[i]);
        EXPECT_TRUE(m_reported.errors[i].inMainThread);
    }

    // The adapter cannot be opened: the reason is kept, nothing is connected or counted.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !capture.LastOpenError().isEmpty(); }));
    EXPECT_FALSE(capture.CaptureConnected());
    EXPECT_EQ(capture.ReadCounters(), rules::TrafficCounters{});
    EXPECT_EQ(capture.AdapterDescription(), QString());
}

TEST_F(CaptureTest, MessagesOfADestroyedCaptureAreDropped)
{
    WriteRanges("rangesnac.txt", "bad\n");
    {
        Capture capture(m_dir.path());
        m_reported.listen(capture);
        capture.Start(QStringLiteral("tarnivelo-none0"));
        QThread::msleep(300); // the thread has read its files and queued the message by now
    }
    // The capture is gone but its queued message had not been delivered; this is where it would
    // show up if it survived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_reported.errors.empty());
}

TEST_F(CaptureTest, WithoutAnAdapterOnlyTheListIsMade)
{
    Capture capture(m_dir.path());
    m_reported.listen(capture);
    capture.Start(QString());
    EXPECT_FALSE(capture.ThreadRunning());
    EXPECT_TRUE(capture.LibraryAvailable());
    EXPECT_FALSE(capture.Adapters().empty());
    EXPECT_EQ(CaptureLibrary(), nullptr); // let go once the list was made
    EXPECT_FALSE(capture.CaptureConnected());
    EXPECT_EQ(capture.ReadCounters(), rules::TrafficCounters{});
    EXPECT_EQ(capture.LastOpenError(), QString());

    capture.SwitchAdapter(QStringLiteral("lo"));
    // Checked with no wait, so the thread must be running by the time SwitchAdapter returns;
    // likewise it must have ended when Stop returns.
    EXPECT_TRUE(capture.ThreadRunning());
    EXPECT_EQ(capture.Adapter(), QStringLiteral("lo"));
    EXPECT_EQ(capture.AdapterDescription(), QStringLiteral("lo"));
    capture.Stop();
    EXPECT_FALSE(capture.ThreadRunning());
    EXPECT_EQ(capture.Adapter(), QString());
    EXPECT_FALSE(capture.CaptureConnected());
    EXPECT_EQ(CaptureLibrary(), nullptr);
    EXPECT_TRUE(m_reported.errors.empty()); // no range files is no error
}

} // namespace
} // namespace tarnivelo::sources

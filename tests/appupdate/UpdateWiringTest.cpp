/*
 * Runs the desktop wiring's update path against an HTTP server inside the test process. SetUp
 * serves two addresses: a small ini naming the download, its version and its signature, and the
 * installer itself, sent in delayed chunks. Each test then builds a DesktopWiring with
 * updateSeams(), which points it at that server, and drives it by ticks or by a direct check. What
 * happened is read from the recorded boxes, the commands in started, the checks counter and the
 * settings on disk. The handlers run on server threads, while the waits keep the Qt events of the
 * test's own thread moving.
 */
#include "app/DesktopWiring.h"
#include "app/WiringFixture.h"
#include "net/InstallerFile.h"
#include "net/LoopbackHttp.h"
#include "rules/Moment.h"
#include "ui/Tfupdate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <sodium.h>

#include <atomic>

using namespace tarnivelo;
using namespace tarnivelo::app::testing;

namespace {

// Trimmed because a text file's closing line break is not part of the key. A file that does not
// open fails the test but still returns, with empty bytes.
QByteArray readData(const char* name)
{
    QFile file(QStringLiteral(TARNIVELO_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().trimmed();
}

// The detached signature covers the raw bytes exactly as served, so any change to the installer
// needs a new one. Its 64 bytes become 88 characters of Base64, which fit on one ini line.
std::string sign(const QByteArray& bytes)
{
    const QByteArray secret = QByteArray::fromBase64(readData("update_signing.sec"));
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(secret.constData()));
    return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64().toStdString();
}

// Polls done() while running the event loop, since dialogs and network replies advance only when
// events are handled. On timeout it returns false rather than failing, so callers assert the
// result.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() does not carry out deleteLater() when called outside a running event
        // loop. Without this line an object released that way would stay alive and a wait for its
        // QPointer to clear would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

// The monitor and the wiring together, with the update file on a loopback server.
class UpdateWiringTest : public WiringTest {
protected:
    void SetUp() override
    {
        WiringTest::SetUp();
        // sodium_init() returns 1 when the library was already set up, so only a negative result
        // is a failure.
        ASSERT_GE(sodium_init(), 0);
        // 100,020 bytes in all, which the handler below sends as 25 chunks: 24 of 4096 bytes and a
        // last one of 1716.
        installer = "#!/bin/sh\nexit 0\n# " + QByteArray(100'000, 'x') + "\n";
        http.server().Get("/tarnivelo.ini", [this](const httplib::Request&, httplib::Response& res) {
            ++checks;
            const std::string setup = http.url(QStringLiteral("/setup.bin")).toStdString();
            res.set_content("[tarnivelo]\r\ndownload=" + setup + "\r\nver=99.0.0.0\r\nsig=" + sign(installer) + "\r\n",
                            "text/plain");
        });
        http.server().Get("/setup.bin", [this](const httplib::Request&, httplib::Response& res) {
            // The provider runs after this handler has returned, so it captures its own copy of
            // the body.
            const QByteArray body = installer;
            res.set_content_provider(static_cast<size_t>(body.size()), "application/octet-stream",
                                     [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Read again for each chunk, so a test sets the pace of
                                         // the whole download: 30 ms makes it last at least 750
                                         // ms.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
                                         const size_t n = std::min<size_t>(4096, body.size() - offset);
                                         return sink.write(body.constData() + offset, n);
                                     });
        });
        http.start();
        ASSERT_TRUE(installDir.isValid());
    }

    // Call it only after SetUp has started the server, because the address is taken from it here.
    net::UpdateService::Seams updateSeams()
    {
        net::UpdateService::Seams s;
        s.updateUrl = http.url(QStringLiteral("/tarnivelo.ini"));
        s.publicKey = net::DecodePublicKey(QString::fromLatin1(readData("update_signing.pub")));
        s.ownVersion = QStringLiteral("3.0.0.0");
        s.tempFolder = installDir.path() + QLatin1Char('/');
        // Only records the command and reports success; the installer is never executed.
        s.run = [this](const QString& command) {
            started.append(command);
            return true;
        };
        return s;
    }

    double diskUactcheck() const { return disk().readFloat(QStringLiteral("geral"), QStringLiteral("uactcheck"), -1); }

    nettest::LoopbackHttp http;
    QTemporaryDir installDir;
    QByteArray installer;
    // Atomic because the server's threads and the test thread both use them.
    std::atomic<int> checks{0};
    std::atomic<int> chunkDelayMs{0};
    QStringList started;
};

TEST_F(UpdateWiringTest, DailyCheckWhenTheConnectionIsUpThenTheDownloadWithItsDialog)
{
    prepare();
    boxes.answer = true;
    auto& form = start();
    app::DesktopWiring wiring(form, boxes, fixtureClock, updateSeams());

    // No connection: no check.
    tick();
    EXPECT_FALSE(wiring.updates().updateBusy());
    EXPECT_FALSE(diskHas("uactcheck")) << "not written";

    // Slows the download enough for the dialog to be seen while it is still open.
    chunkDelayMs = 30;
    table.plug(QStringLiteral("eth0"), 1000, 1000);
    tick();
    // The date is on disk before the check has even reached the server.
    EXPECT_DOUBLE_EQ(diskUactcheck(), rules::Moment::fromDateTime(now).days());
    EXPECT_TRUE(wiring.updates().updateBusy());

    ASSERT_TRUE(waitUntil([&] { return wiring.updateDialog() != nullptr; }));
    // The wiring may destroy the dialog during any wait; the QPointer then turns null instead of
    // dangling.
    QPointer<ui::Tfupdate> dialog = wiring.updateDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->ProgressBar1()->maximum() == installer.size(); }));
    ASSERT_TRUE(waitUntil([&] { return !wiring.updates().updateBusy(); }));
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "the dialog closes when the download ends";
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].caption, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(boxes.questions[0].text,
              QStringLiteral("Está disponível uma nova versão do Tarnivelo!\r\nDeseja fazer a actualização agora?"));
    EXPECT_TRUE(boxes.errors.empty());
    EXPECT_EQ(started.size(), 1);

    // The same day, still connected: no second check.
    tick(3600);
    EXPECT_FALSE(wiring.updates().updateBusy());
    EXPECT_EQ(checks.load(), 1);
}

TEST_F(UpdateWiringTest, CancelInTheDialogEndsTheDownloadWithNothingSaved)
{
    prepare([](rules::Settings& s, rules::MonthTotals&) { s.top.verifactauto = true; });
    boxes.answer = true;
    auto& form = start();
    app::DesktopWiring wiring(form, boxes, fixtureClock, updateSeams());
    // The 25 chunks now need at least 2.5 s, which leaves time to cancel partway.
    chunkDelayMs = 100;
    // "&Verificar agora".
    wiring.updates().StartUpdateCheck(true);
    ASSERT_TRUE(waitUntil([&] { return wiring.updateDialog() != nullptr; }));
    QPointer<ui::Tfupdate> dialog = wiring.updateDialog();
    // Progress above zero means part of the file has arrived, so the cancel meets a download under
    // way.
    ASSERT_TRUE(waitUntil([&] { return dialog->ProgressBar1()->value() > 0; }));
    QTest::mouseClick(dialog->bcancelar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !wiring.updates().updateBusy(); }));
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].caption, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(boxes.errors[0].text, QStringLiteral("Falha ao obter actualização."));
    EXPECT_TRUE(started.isEmpty());
    // Hidden files are listed too, so a partial download under a dotted name would also be found.
    EXPECT_TRUE(QDir(installDir.path()).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(UpdateWiringTest, AutomaticChecksOffOrNoUpdateAddress)
{
    struct Case {
        const char* what;
        bool verifactauto;
        bool address;
    };
    const Case cases[] = {{"verifactauto off", false, true}, {"build without an update address", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, such as "verifactauto_off", keeps one case's settings out of the
        // next.
        freshFolder(QLatin1String(c.what).toString().replace(QLatin1Char(' '), QLatin1Char('_')));
        prepare([&](rules::Settings& s, rules::MonthTotals&) { s.top.verifactauto = c.verifactauto; });
        table.plug(QStringLiteral("eth0"), 0, 0);
        auto& form = start();
        auto seams = updateSeams();
        if (!c.address) {
            seams.updateUrl.clear();
        }
        app::DesktopWiring wiring(form, boxes, fixtureClock, seams);
        tick();
        tick();
        // The connection must be up, or the absence of a check would prove nothing about the
        // setting.
        EXPECT_TRUE(form.connection().connected);
        EXPECT_FALSE(wiring.updates().updateBusy());
        EXPECT_FALSE(diskHas("uactcheck")) << "not written";
    }
    // Counted across both cases: the server was not asked once.
    EXPECT_EQ(checks.load(), 0);
}

} // namespace

/*
 * Runs the update path from end to end: a loopback server offers an update file and an installer,
 * and UpdateService asks, downloads, verifies, saves and starts. UpdateTest owns the server, the
 * temporary folder and the recorded signals; seams() points the service at them and service()
 * connects the recorders. A test sets the served content first, then calls check(), which pumps
 * events until the service is idle, and compares boxes, files and commands. The size tests also
 * measure memory growth, and the daily checks reuse the fixture with a settings file.
 */
#include "net/DailyUpdateCheck.h"
#include "net/InstallerFile.h"
#include "net/LoopbackHttp.h"
#include "net/UpdateFile.h"
#include "net/UpdateService.h"
#include "rules/Moment.h"
#include "store/IniFile.h"
#include "store/SettingsFile.h"
#include "store/SystemHelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// AddressSanitizer keeps freed blocks and its shadow memory resident: there the process's size measures nothing.
#if defined(__SANITIZE_ADDRESS__)
#define TARNIVELO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature test stands in an #if of its own, because a preprocessor without that macro
// cannot parse the call, even behind a defined() in the same expression.
#define TARNIVELO_TEST_ASAN 1
#endif
#endif

// Readable failures.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace tarnivelo;
using nettest::LoopbackHttp;

namespace {

// The boxes are compared with these texts character by character, so a change of wording or line
// break in the service has to be made here too.
const QString kQuestion =
    QStringLiteral("Está disponível uma nova versão do Tarnivelo!\r\nDeseja fazer a actualização agora?");
const QString kNoNewer =
    QStringLiteral("Neste momento não está disponível nenhuma versão do Tarnivelo mais recente que a que está a usar.");
const QString kUnreachable = QStringLiteral(
    "Não foi possível aceder ao servidor para verfificar se está disponível uma nova versão do Tarnivelo.");
const QString kDownloadFailed = QStringLiteral("Falha ao obter actualização.");

// The defaulted equality compares kind and text, so two vectors of boxes are equal only if the
// same boxes came in the same order.
struct Box {
    enum Kind { Question, Information, Error } kind;
    QString text;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* os)
{
    *os << box.kind << " [" << box.text.toStdString() << "]";
}

// What the service owes the user, as the boxes the program would show; an offer is answered with `answer`.
class RecordingBoxes {
public:
    // The lambdas have no receiver object and so run directly during the emit: an offer is
    // accepted or declined before updateOffered returns to the service. They capture this
    // recorder, which must therefore outlive the service.
    void attach(net::UpdateService& updates)
    {
        QObject::connect(&updates, &net::UpdateService::updateOffered, [this, &updates](const QString& question) {
            boxes.push_back({Box::Question, question});
            if (answer) {
                updates.AcceptUpdate();
            } else {
                updates.DeclineUpdate();
            }
        });
        QObject::connect(&updates, &net::UpdateService::informationDue, [this](const QString& text) {
            boxes.push_back({Box::Information, text});
        });
        QObject::connect(&updates, &net::UpdateService::errorDue, [this](const QString& text) {
            boxes.push_back({Box::Error, text});
        });
    }

    // Read at the moment of the offer, so a test that wants a refusal sets it before starting the
    // check.
    bool answer = true;
    std::vector<Box> boxes;
};

// Trimming removes the line end of a key file, which is not part of the base64 text. A file that
// cannot be opened fails the test and yields an empty array.
QByteArray readData(const char* name)
{
    QFile file(QStringLiteral(TARNIVELO_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().trimmed();
}

// The signature of the test key's maker, base64, as the update file carries it.
std::string sign(const QByteArray& bytes)
{
    const QByteArray secret = QByteArray::fromBase64(readData("update_signing.sec"));
    // libsodium takes the key as a bare pointer and reads a fixed number of bytes from it, so the
    // decoded length is checked here. The signature is 64 bytes long, which makes 88 base64
    // characters.
    EXPECT_EQ(secret.size(), crypto_sign_SECRETKEYBYTES);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(secret.constData()));
    return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64().toStdString();
}

// The same for a file, mapped rather than read, so that the test itself holds no large installer in its heap.
std::string signFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    uchar* bytes = file.map(0, file.size());
    EXPECT_NE(bytes, nullptr);
    // fromRawData() wraps the mapped pages without copying them, so the signature has to be
    // complete before unmap() takes the pages away.
    const std::string sig = sign(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file.size()));
    file.unmap(bytes);
    return sig;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Given a device, addData() reads to its end piece by piece, so hashing a large installer does
    // not load it whole.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly) && hash.addData(&file)) << path.toStdString();
    return hash.result();
}

// A field of /proc/self/status, in bytes.
qint64 statusBytes(const QByteArray& field)
{
    // The kernel gives these values in kB. A line "VmHWM:  1234 kB" is cut after the colon,
    // trimmed and split at the space, and 1234 * 1024 gives 1263616 bytes. The result is -1 if the
    // file cannot be opened or has no such field.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The colon belongs to the key, so that a field does not match a longer name that begins the
    // same way.
    const QByteArray key = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(field.size() + 1).trimmed().split(' ').constFirst().toLongLong() * 1024;
        }
    }
    return -1;
}

// How far the process's memory rose while a piece of work ran.
struct MemoryGrowth {
    qint64 resident = 0;  // the resident peak (VmHWM): heap and mapped files alike
    qint64 anonymous = 0; // memory backed by no file, the heap's (RssAnon); it keeps no peak, so it is sampled
};

// Runs the work on the calling thread, where the Qt events of the service are handled, while a
// second thread samples the heap about once a millisecond. The resident figure is the kernel's own
// peak and needs no sampling; a heap peak shorter than the sampling step can go unseen.
MemoryGrowth memoryGrowth(const std::function<void()>& run)
{
    // The resident peak is brought down to the present size first, so that an earlier test's peak cannot hide
    // this one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
        clear.close();
    }
    const qint64 residentBefore = statusBytes("VmHWM");
    const qint64 anonymousBefore = statusBytes("RssAnon");
    std::atomic<bool> done{false};
    // Starting from the value before the run keeps the heap growth from coming out negative when
    // memory shrinks.
    std::atomic<qint64> anonymousPeak{anonymousBefore};
    std::thread sampler([&] {
        while (!done) {
            // Load and store are two separate steps here, which is enough because no other thread
            // writes the peak.
            anonymousPeak = std::max(anonymousPeak.load(), statusBytes("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run();
    // The flag must be set before the join, or the sampler would loop on and join() would never
    // return. After the join the peak is final and can be read.
    done = true;
    sampler.join();
    return {statusBytes("VmHWM") - residentBefore, anonymousPeak.load() - anonymousBefore};
}

// Under AddressSanitizer the figures are dropped and the casts just keep the parameters used.
// Otherwise both bounds are strict: growth equal to the bound fails.
void expectSmallGrowth(const MemoryGrowth& growth, qint64 residentBound, qint64 anonymousBound)
{
#ifdef TARNIVELO_TEST_ASAN
    (void)growth;
    (void)residentBound;
    (void)anonymousBound;
#else
    EXPECT_LT(growth.resident, residentBound) << "the resident peak rose by " << growth.resident / 1024 << " KiB";
    EXPECT_LT(growth.anonymous, anonymousBound) << "the heap rose by " << growth.anonymous / 1024 << " KiB";
#endif
}

constexpr qint64 kMiB = 1024 * 1024;

// The condition is tested before the clock, so a result that is there in the last round still
// counts even if the time has run out. Pumping events is what lets the service advance, since its
// signals are delivered on this thread; the short sleep keeps the loop from spinning.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sodium_init() returns 0 the first time, 1 when the library is already set up and -1 on
        // failure. SetUp runs for each test of the fixture, so 1 is a normal answer.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(temp.isValid());
        marker = temp.filePath(QStringLiteral("installer-ran"));
        // The installer: a script that leaves a marker, so the test sees it was started.
        installer = "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n";
        // Enough bytes for several progress calls.
        installer += "# " + QByteArray(200'000, 'x') + "\n";
        // The handler runs on a thread of the server and reads updateFile when the request comes,
        // so a test can fill it after SetUp. The counters and delays are atomic, but updateFile
        // and served are plain and have to be set while no check is running.
        http.server().Get("/tarnivelo.ini", [this](const httplib::Request&, httplib::Response& res) {
            ++checks;
            if (updateFileDelayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(updateFileDelayMs));
            }
            res.set_content(updateFile, "text/plain");
        });
        http.server().Get("/setup.bin", [this](const httplib::Request&, httplib::Response& res) {
            ++downloads;
            // Replacing the body leaves the update file and its signature alone, which is how a
            // test serves bytes that differ from the signed ones.
            const QByteArray body = served.isEmpty() ? installer : served;
            if (chunkDelayMs == 0) {
                res.set_content(body.toStdString(), "application/octet-stream");
                return;
            }
            // The provider is called again until the body is out, with a pause before each piece
            // of at most 4096 bytes; the last piece is what remains. The installer of about
            // 200,100 bytes takes 49 pieces. The body is captured by value because the provider
            // runs after this handler has returned.
            res.set_content_provider(static_cast<size_t>(body.size()), "application/octet-stream",
                                     [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
                                         const size_t n =
                                             std::min<size_t>(4096, static_cast<size_t>(body.size()) - offset);
                                         return sink.write(body.constData() + offset, n);
                                     });
        });
        http.start();
    }

    // An empty signature leaves the sig line out altogether, which is a different case from a sig
    // line with an unusable value.
    std::string fileOffering(const std::string& ver, const std::string& download, const std::string& sig)
    {
        std::string text = "[tarnivelo]\r\ndownload=" + download + "\r\nver=" + ver + "\r\n";
        if (!sig.empty()) {
            text += "sig=" + sig + "\r\n";
        }
        return text;
    }
    std::string setupUrl() const { return http.url(QStringLiteral("/setup.bin")).toStdString(); }

    net::UpdateService::Seams seams()
    {
        net::UpdateService::Seams s;
        s.updateUrl = http.url(QStringLiteral("/tarnivelo.ini"));
        s.publicKey = net::DecodePublicKey(QString::fromLatin1(readData("update_signing.pub")));
        s.ownVersion = QStringLiteral("3.2.0.1");
        s.tempFolder = temp.path() + QLatin1Char('/');
        // The command is recorded and then really run, so a test can check both the command line
        // and the marker that the script leaves.
        s.run = [this](const QString& command) {
            ran.push_back(command);
            return store::RunCommandLine(command, temp.path());
        };
        return s;
    }

    // The recorders are connected before any check can start, so no signal is missed. They capture
    // the fixture, so the service must be gone before it; the tests hold it in a local variable.
    std::unique_ptr<net::UpdateService> service(net::UpdateService::Seams s)
    {
        auto updates = std::make_unique<net::UpdateService>(std::move(s));
        boxes.attach(*updates);
        QObject::connect(updates.get(), &net::UpdateService::downloadStarted, [this] { ++dialogs; });
        QObject::connect(updates.get(), &net::UpdateService::downloadProgress, [this](qint64 received, qint64 total) {
            progress.push_back({received, total});
        });
        QObject::connect(updates.get(), &net::UpdateService::downloadEnded, [this](bool ok) { ended.push_back(ok); });
        return updates;
    }

    // Runs one check to its end.
    void check(net::UpdateService& updates, bool interactive, int timeoutMs = 20'000)
    {
        // The service must be busy as soon as the call returns, even when there is no address to
        // ask; the outcome comes later through the event loop. The assertions here leave just this
        // helper, so after a timeout the test goes on to its own comparisons.
        updates.StartUpdateCheck(interactive);
        ASSERT_TRUE(updates.updateBusy());
        ASSERT_TRUE(waitUntil([&] { return !updates.updateBusy(); }, timeoutMs));
    }

    QString savedPath() const { return temp.filePath(QStringLiteral("tarnivelo_update")); }
    // Everything in the folder but the marker: what the download left behind.
    QStringList leftBehind() const
    {
        // Hidden names are listed too, so a partial file whose name begins with a dot is not
        // missed. The marker is taken out because the installer runs in its own process and may or
        // may not have written it yet.
        QStringList names =
            QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QFileInfo(marker).fileName());
        return names;
    }

    QTemporaryDir temp;
    LoopbackHttp http;
    RecordingBoxes boxes;
    QString marker;
    QByteArray installer;
    QByteArray served; // when set, served instead of the installer
    std::string updateFile;
    // Raised on the server's threads and read on the test's, hence atomic.
    std::atomic<int> checks{0};
    std::atomic<int> downloads{0};
    std::atomic<int> updateFileDelayMs{0};
    std::atomic<int> chunkDelayMs{0};
    std::vector<QString> ran;
    int dialogs = 0;
    std::vector<std::pair<qint64, qint64>> progress;
    std::vector<bool> ended;
};

} // namespace

TEST(UpdateVersion, FieldsCompareAsNumbers)
{
    struct Case {
        const char* published;
        const char* own;
        bool newer;
    };
    const Case cases[] = {
        {"3.10.0.0", "3.2.0.1", true},                            // not compared as text
        {"3.2.0.1", "3.2.0.1", false}, {"3.2", "3.2.0.1", false}, // missing fields count as 0
        {"3.2", "3.2.0.0", false},     {"3.2.0.2", "3.2.0.1", true},
        {"3.1.9.9", "3.2.0.1", false},                                  // the first difference decides
        {"4", "3.99.99.99", true},     {"3.x.5.0", "3.0.4.0", true},    // a field that is no number counts as 0
        {"", "3.2.0.1", false},        {"3.2.0.1.9", "3.2.0.1", false}, // a fifth field is not looked at
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net::IsNewerVersion(QLatin1String(c.published), QLatin1String(c.own)), c.newer)
            << c.published << " against " << c.own;
    }
}

TEST(UpdateVersion, OnlyPlainHttpInstallersAreOffered)
{
    const QString own = QStringLiteral("3.2.0.1");
    struct Case {
        const char* text;
        bool offered;
    };
    const Case cases[] = {
        {"[tarnivelo]\r\ndownload=http://example.org/s.bin\r\nver=3.3.0.0\r\n", true},
        {"[TarNivelo]\nDownload=http://example.org/s.bin\nVER=3.3\n", true}, // names in any case, LF lines
        {"[tarnivelo]\r\ndownload=https://example.org/s.bin\r\nver=3.3.0.0\r\n", false},
        {"[tarnivelo]\r\ndownload=HTTP://example.org/s.bin\r\nver=3.3.0.0\r\n", false},
        {"[tarnivelo]\r\ndownload=ftp://example.org/s.bin\r\nver=3.3.0.0\r\n", false},
        {"[tarnivelo]\r\nver=3.3.0.0\r\n", false},
        {"[outro]\r\ndownload=http://example.org/s.bin\r\nver=3.3.0.0\r\n", false},
        {"<html>not found</html>", false},
    };
    for (const Case& c : cases) {
        // The text is parsed and judged without a server, so even an HTML error page must come out
        // as no offer and not as a failure.
        EXPECT_EQ(net::OffersUpdate(net::ParseUpdateFile(c.text), own), c.offered) << c.text;
    }
}

TEST_F(UpdateTest, NewerSignedVersionIsDownloadedSavedAndStarted)
{
    updateFile = fileOffering("3.10.0.0", setupUrl(), sign(installer));
    auto updates = service(seams());
    check(*updates, false);

    // A successful update shows the question and nothing else; no box reports the success.
    const std::vector<Box> expected{{Box::Question, kQuestion}};
    EXPECT_EQ(boxes.boxes, expected);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(ended, std::vector<bool>{true});
    // The progress came with the announced total and reached it.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(qint64(installer.size()), qint64(installer.size())));

    QFile saved(savedPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), installer);
    // Of the bits in the mask, only the owner's execute bit may be set. The owner needs it to
    // start the installer, while group and others may neither read nor run it.
    EXPECT_EQ(QFileInfo(savedPath()).permissions() & (QFile::ExeOwner | QFile::ReadGroup | QFile::ReadOther |
                                                      QFile::ExeGroup | QFile::ExeOther | QFile::WriteOther),
              QFile::ExeOwner);
    EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("tarnivelo_update")}) << "no partial file";
    // Started by its full path, the whole command line.
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(store::SplitCommandLine(ran[0]), QStringList{savedPath()});
    // The script runs in a process of its own and may still be starting when the check ends, so
    // the marker is waited for.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); })) << "the installer did not run";

    const auto seen = http.requests();
    // Exactly two requests: the update file, then the installer, with no probing request in
    // between.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/tarnivelo.ini");
    EXPECT_EQ(seen[1].path, "/setup.bin");
    EXPECT_EQ(seen[1].userAgent, "Mozilla/3.0 (compatible; Tarnivelo)");
}

TEST_F(UpdateTest, InstallerReplacesAnOlderOneAndNeverWritesThroughALink)
{
    // What someone left at the installer's name: a link to a file of the user's.
    const QString victim = temp.filePath(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep me");
    v.close();
    // A save that opened the existing name for writing would follow the link and overwrite
    // victim.txt. The test therefore looks at both ends: the name must hold a plain file with the
    // installer, and the victim must keep its text.
    ASSERT_TRUE(QFile::link(victim, savedPath()));

    updateFile = fileOffering("3.2.0.2", setupUrl(), sign(installer));
    auto updates = service(seams());
    check(*updates, true);

    ASSERT_EQ(ended, std::vector<bool>{true});
    EXPECT_FALSE(QFileInfo(savedPath()).isSymLink());
    QFile saved(savedPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), installer);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("keep me"));
}

TEST_F(UpdateTest, NoNewerVersionSpeaksOnlyWhenAsked)
{
    struct Case {
        const char* what;
        std::string file;
    };
    // The signature "x" is good enough, because none of these cases gets as far as a download. The
    // URL begins with "http", so substr(4) removes that and lets another scheme be put in front of
    // the rest.
    const Case cases[] = {
        {"same version", fileOffering("3.2.0.1", setupUrl(), "x")},
        {"shorter, same version", fileOffering("3.2", setupUrl(), "x")},
        {"older", fileOffering("3.1.99.0", setupUrl(), "x")},
        {"https installer", fileOffering("9.0.0.0", "https" + setupUrl().substr(4), "x")},
        {"HTTP in capitals", fileOffering("9.0.0.0", "HTTP" + setupUrl().substr(4), "x")},
        {"no section", "download=" + setupUrl() + "\r\nver=9.0.0.0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updateFile = c.file;
        for (const bool interactive : {true, false}) {
            boxes.boxes.clear();
            // A new service for each run, so nothing remembered from the asked check can influence
            // the silent one.
            auto updates = service(seams());
            check(*updates, interactive);
            std::vector<Box> expected;
            if (interactive) {
                expected.push_back({Box::Information, kNoNewer});
            }
            EXPECT_EQ(boxes.boxes, expected) << "interactive " << interactive;
        }
    }
    // Looked at once after both rounds of the six cases: twelve checks, and none may have fetched
    // the installer.
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(UpdateTest, UnreachableServerSpeaksOnlyWhenAsked)
{
    struct Case {
        const char* what;
        QString url;
    };
    // A port nobody listens on: the server's own, once it has stopped.
    const QString gone = http.url(QStringLiteral("/tarnivelo.ini"));
    http.stop();
    const Case cases[] = {
        {"connection refused", gone},
        {"no update address in this build", QString()},
        {"not found", QString()}, // filled below
    };
    LoopbackHttp missing;
    missing.server().Get("/tarnivelo.ini", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    missing.start();
    // Taken by copy, because the address of the last case is filled in here. The second case keeps
    // its empty address and must end like a refused connection: an error box when asked, silence
    // otherwise.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (QLatin1String(c.what) == QLatin1String("not found")) {
            c.url = missing.url(QStringLiteral("/tarnivelo.ini"));
        }
        for (const bool interactive : {true, false}) {
            boxes.boxes.clear();
            auto s = seams();
            s.updateUrl = c.url;
            auto updates = service(s);
            check(*updates, interactive);
            std::vector<Box> expected;
            if (interactive) {
                expected.push_back({Box::Error, kUnreachable});
            }
            EXPECT_EQ(boxes.boxes, expected) << "interactive " << interactive;
        }
    }
}

TEST_F(UpdateTest, InstallerThatFailsTheSignatureIsNeitherSavedNorRun)
{
    // Both commands are eight characters long, so the tampered installer has the same size as the
    // signed one and nothing but the signature can tell them apart.
    const QByteArray tampered = QByteArray(installer).replace("echo ran", "echo pwn");
    // Only the public half of a fresh pair is kept. The installer is still signed with the test
    // key, so the signature is well formed but does not match this key.
    const QByteArray otherKey = [] {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        return QByteArray(reinterpret_cast<const char*>(pk), sizeof pk);
    }();
    struct Case {
        const char* what;
        QByteArray served;
        std::string sig;
        std::optional<QByteArray> key; // nullopt: the test key
    };
    // "AAAA" is valid base64 but decodes to 3 bytes, where a signature has 64. The last two rows
    // carry a correct signature and change the service's key instead; an empty key is not the same
    // as nullopt, which keeps the key from seams().
    const Case cases[] = {
        {"tampered installer", tampered, sign(installer), std::nullopt},
        {"missing sig", installer, "", std::nullopt},
        {"sig not base64", installer, "%%%", std::nullopt},
        {"sig of another length", installer, "AAAA", std::nullopt},
        {"signed for another key", installer, sign(installer), otherKey},
        {"build without a key", installer, sign(installer), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        ended.clear();
        served = c.served;
        updateFile = fileOffering("3.3.0.0", setupUrl(), c.sig);
        auto s = seams();
        if (c.key) {
            s.publicKey = *c.key;
        }
        auto updates = service(s);
        check(*updates, false);
        // The question comes first even when the sig line is missing or unusable: the offer
        // depends on version and address, and the signature decides later whether the download
        // ends well.
        const std::vector<Box> expected{{Box::Question, kQuestion}, {Box::Error, kDownloadFailed}};
        EXPECT_EQ(boxes.boxes, expected);
        EXPECT_EQ(ended, std::vector<bool>{false});
        EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(ran.empty());
    // A wrongly started installer would run in another process, so it gets a moment to leave its
    // marker before the absence is checked.
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(UpdateTest, AnsweringNoEndsTheCheck)
{
    boxes.answer = false;
    updateFile = fileOffering("3.3.0.0", setupUrl(), sign(installer));
    auto updates = service(seams());
    check(*updates, true);
    const std::vector<Box> expected{{Box::Question, kQuestion}};
    EXPECT_EQ(boxes.boxes, expected);
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_EQ(dialogs, 0);
    // Idle again: the next check goes to the server.
    check(*updates, true);
    // Two checks and two requests for the update file: declining leaves no state that blocks or
    // answers the next check.
    EXPECT_EQ(checks.load(), 2);
}

TEST_F(UpdateTest, CancelDuringTheDownloadSavesAndRunsNothing)
{
    chunkDelayMs = 50; // about 50 pieces: a few seconds in all
    updateFile = fileOffering("3.3.0.0", setupUrl(), sign(installer));
    auto updates = service(seams());
    // The dialog's "&Cancelar" as soon as the first bytes are in.
    QObject::connect(updates.get(), &net::UpdateService::downloadProgress, updates.get(), [&](qint64 received, qint64) {
        if (received > 0) {
            updates->cancelDownload();
        }
    });
    check(*updates, false);
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back().first, qint64(installer.size()));
    EXPECT_EQ(ended, std::vector<bool>{false});
    EXPECT_TRUE(leftBehind().isEmpty());
    EXPECT_TRUE(ran.empty());
    // A cancelled download ends with the same box as a failed one.
    EXPECT_EQ(boxes.boxes.back(), (Box{Box::Error, kDownloadFailed}));
}

TEST_F(UpdateTest, SecondCheckWhileBusyDoesNothing)
{
    // While the check waits for the server, and again while the download runs.
    updateFileDelayMs = 500;
    chunkDelayMs = 20;
    updateFile = fileOffering("3.3.0.0", setupUrl(), sign(installer));
    auto updates = service(seams());
    updates->StartUpdateCheck(true);
    updates->StartUpdateCheck(true);
    updates->StartUpdateCheck(false);
    // downloadStarted raises dialogs, so from here on the service is past the question and in the
    // download.
    ASSERT_TRUE(waitUntil([&] { return dialogs == 1; }));
    EXPECT_TRUE(updates->updateBusy());
    updates->StartUpdateCheck(true);
    ASSERT_TRUE(waitUntil([&] { return !updates->updateBusy(); }));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(downloads.load(), 1);
    // The ignored calls bring no box either, although two of the three asked interactively.
    const std::vector<Box> expected{{Box::Question, kQuestion}};
    EXPECT_EQ(boxes.boxes, expected);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(UpdateTest, UpdateFileIsNotReadPastSixtyFourKilobytes)
{
    // A good update file, padded out to the size of the case by one long line.
    const std::string offer = fileOffering("3.3.0.0", setupUrl(), sign(installer)) + "pad=";
    // The handler runs on a server thread and reads these through references, so the loop can
    // change them for each case without registering a new route.
    std::atomic<size_t> size{0};
    std::atomic<bool> announced{true};
    std::atomic<size_t> sent{0};
    http.server().Get("/big.ini", [&](const httplib::Request&, httplib::Response& res) {
        nettest::answerGenerated(res, offer, size, announced, 'x', &sent);
    });
    struct Case {
        const char* what;
        size_t size;
        bool announced;
        bool read;
    };
    // The bound itself is still allowed: 65536 bytes are read and 65537 are refused, whether or
    // not the length was announced.
    constexpr size_t kBound = 64 * 1024;
    const Case cases[] = {
        {"announced, exactly 64 KiB", kBound, true, true},       {"chunked, exactly 64 KiB", kBound, false, true},
        {"announced, a byte over", kBound + 1, true, false},     {"chunked, a byte over", kBound + 1, false, false},
        {"announced, a gigabyte", size_t(1) << 30, true, false}, {"chunked, a gigabyte", size_t(1) << 30, false, false},
    };
    // The question alone proves that the file was read and understood, so the offer is declined
    // and no installer is fetched.
    boxes.answer = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size = c.size;
        announced = c.announced;
        sent = 0;
        boxes.boxes.clear();
        auto s = seams();
        s.updateUrl = http.url(QStringLiteral("/big.ini"));
        auto updates = service(s);
        // The check is interactive so that a refusal shows as an error box; an automatic one would
        // be silent and look like no result.
        const MemoryGrowth growth = memoryGrowth([&] { check(*updates, true); });
        const std::vector<Box> expected{c.read ? Box{Box::Question, kQuestion} : Box{Box::Error, kUnreachable}};
        EXPECT_EQ(boxes.boxes, expected);
        // Looser than the 64 KiB bound, since the server can hand bytes to the socket buffers
        // before it notices that the client has stopped. It is still far from the 1024 MiB of the
        // largest case.
        EXPECT_LT(sent.load(), size_t(64 * kMiB)) << "read on past the bound";
        expectSmallGrowth(growth, 50 * kMiB, 50 * kMiB);
    }
    EXPECT_EQ(downloads.load(), 0);
}

TEST_F(UpdateTest, InstallerLongerThanItsBoundIsRefusedWithNothingLeft)
{
    constexpr qint64 kBound = 4 * kMiB;
    const std::string head = "#!/bin/sh\nexit 0\n";
    std::atomic<size_t> size{0};
    std::atomic<bool> announced{true};
    std::atomic<size_t> sent{0};
    http.server().Get("/made.bin", [&](const httplib::Request&, httplib::Response& res) {
        nettest::answerGenerated(res, head, size, announced, '#', &sent);
    });
    // The bytes /made.bin sends, for a signature that holds: only the bound can refuse them.
    const auto signatureOf = [&head](qint64 n) {
        return n > 64 * kMiB ? std::string("x") : sign(QByteArray::fromStdString(head).leftJustified(n, '#'));
    };
    struct Case {
        const char* what;
        qint64 size;
        bool announced;
        bool saved;
    };
    const Case cases[] = {
        {"announced, at the bound", kBound, true, true},         {"chunked, at the bound", kBound, false, true},
        {"announced, a byte over", kBound + 1, true, false},     {"chunked, a byte over", kBound + 1, false, false},
        {"announced, a gigabyte", qint64(1) << 30, true, false}, {"chunked, a gigabyte", qint64(1) << 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size = static_cast<size_t>(c.size);
        announced = c.announced;
        sent = 0;
        boxes.boxes.clear();
        ended.clear();
        progress.clear();
        ran.clear();
        // An installer saved by the case before would otherwise be counted by leftBehind() in a
        // case that must leave nothing.
        QFile::remove(savedPath());
        updateFile = fileOffering("3.3.0.0", http.url(QStringLiteral("/made.bin")).toStdString(), signatureOf(c.size));
        auto s = seams();
        s.maxInstallerBytes = kBound;
        auto updates = service(s);
        const MemoryGrowth growth = memoryGrowth([&] { check(*updates, false); });

        // Holds for the refused cases too: an installer refused on its announced length still
        // gives a progress call, with 0 bytes received.
        ASSERT_FALSE(progress.empty());
        if (c.saved) {
            EXPECT_EQ(ended, std::vector<bool>{true});
            EXPECT_EQ(QFileInfo(savedPath()).size(), kBound);
            EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("tarnivelo_update")});
            EXPECT_EQ(ran.size(), 1u);
            continue;
        }
        const std::vector<Box> expected{{Box::Question, kQuestion}, {Box::Error, kDownloadFailed}};
        EXPECT_EQ(boxes.boxes, expected);
        EXPECT_EQ(ended, std::vector<bool>{false});
        EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(ran.empty());
        // A chunked answer has no length to refuse in advance, so bytes may arrive until the bound
        // is reached, but progress must not report more than that.
        EXPECT_LE(progress.back().first, kBound);
        if (c.announced) {
            EXPECT_EQ(progress.back().first, 0) << "refused on its Content-Length, before any of the body";
        }
        EXPECT_LT(sent.load(), size_t(64 * kMiB)) << "read on past the bound";
        expectSmallGrowth(growth, 50 * kMiB, 50 * kMiB);
    }
}

TEST_F(UpdateTest, LargeInstallerIsWrittenAsItComesAndCheckedOnDisk)
{
    // Tens of megabytes of a script that ends at once, then random bytes, served from files of the test's own.
    constexpr qint64 kSize = 24 * kMiB;
    // A folder apart from temp, so the served files do not appear in leftBehind().
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const QString good = source.filePath(QStringLiteral("good.bin"));
    const QString tampered = source.filePath(QStringLiteral("tampered.bin"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        QByteArray block(static_cast<qsizetype>(kMiB), Qt::Uninitialized);
        while (file.size() < kSize) {
            // fillRange() counts in 32-bit words, so a block of 1 MiB takes 262144 of them.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            // The script's 17 bytes count towards the size. After 23 full blocks the last write is
            // cut to 1 MiB less 17 bytes, and the file ends at exactly 24 MiB.
            file.write(block.constData(), std::min<qint64>(block.size(), kSize - file.size()));
        }
    }
    ASSERT_TRUE(QFile::copy(good, tampered));
    {
        QFile file(tampered);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        uchar* bytes = file.map(0, file.size());
        ASSERT_NE(bytes, nullptr);
        // One bit flipped in the middle, 12 MiB in: the length and the start of the script stay
        // the same, so only a check over the whole content finds it.
        bytes[kSize / 2] ^= 0x01;
        file.unmap(bytes);
    }
    const std::string signature = signFile(good);
    QString servedPath;
    http.server().Get("/disk.bin", [&servedPath](const httplib::Request&, httplib::Response& res) {
        // The provider below holds a copy of this pointer, which keeps the file open after the
        // handler returns and until the answer is finished.
        auto file = std::make_shared<QFile>(servedPath);
        if (!file->open(QIODevice::ReadOnly)) {
            res.status = 500;
            return;
        }
        res.set_content_provider(static_cast<size_t>(file->size()), "application/octet-stream",
                                 [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // A call may send less than the length asked for; the server
                                     // calls again with the offset moved on. A failed seek or read
                                     // returns false and breaks off the answer.
                                     char buffer[64 * 1024];
                                     const qint64 n = file->seek(static_cast<qint64>(offset))
                                                          ? file->read(buffer, std::min(length, sizeof buffer))
                                                          : -1;
                                     return n > 0 && sink.write(buffer, static_cast<size_t>(n));
                                 });
    });
    updateFile = fileOffering("3.3.0.0", http.url(QStringLiteral("/disk.bin")).toStdString(), signature);

    struct Case {
        const char* what;
        QString served;
        bool saved;
    };
    const Case cases[] = {
        {"signed", good, true},
        {"a byte changed", tampered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        servedPath = c.served;
        boxes.boxes.clear();
        ended.clear();
        ran.clear();
        auto updates = service(seams());
        const MemoryGrowth growth = memoryGrowth([&] { check(*updates, false, 60'000); });
        EXPECT_EQ(ended, std::vector<bool>{c.saved});
        if (c.saved) {
            EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("tarnivelo_update")});
            EXPECT_EQ(fileHash(savedPath()), fileHash(good)) << "not saved intact";
            EXPECT_EQ(ran.size(), 1u);
        } else {
            EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(ran.empty());
            EXPECT_EQ(boxes.boxes.back(), (Box{Box::Error, kDownloadFailed}));
        }
        // The signature is checked over the file mapped read-only: its pages are resident for that time, but none
        // of it is copied to the heap.
        expectSmallGrowth(growth, kSize + 16 * kMiB, 16 * kMiB);
        // The signed case comes first and leaves its installer; without this the tampered case
        // would find it and fail its check for an empty folder.
        QFile::remove(savedPath());
    }
}

class DailyCheckTest : public UpdateTest {
protected:
    // Sets the time, the state of the source and the setting for automatic checks; the rest of the
    // snapshot keeps its defaults.
    rules::TickSnapshot tick(const QDateTime& now, bool sourceUp = true, bool verifactauto = true)
    {
        rules::TickSnapshot s;
        s.now = now;
        s.sourceUp = sourceUp;
        s.settings.top.verifactauto = verifactauto;
        return s;
    }
};

TEST_F(DailyCheckTest, AtMostOnceADayWithTheDateWrittenFirst)
{
    const QString iniPath = temp.filePath(QStringLiteral("tarnivelo.ini"));
    store::SettingsFile file(temp.path(), store::SecretBox(temp.filePath(QStringLiteral("secret.key"))), 1);
    ASSERT_TRUE(file.ini().load());
    // What the settings file holds when the check reaches the server.
    std::atomic<double> onDiskAtCheck{-1.0};
    http.server().Get("/dated.ini", [&](const httplib::Request&, httplib::Response& res) {
        ++checks;
        // A fresh IniFile loaded inside the handler sees what is on disk at that moment, not what
        // the settings object holds in memory.
        store::IniFile disk(iniPath);
        (void)disk.load(); // a missing file reads as 0 below
        onDiskAtCheck = disk.readFloat(QStringLiteral("geral"), QStringLiteral("uactcheck"), -2.0);
        res.set_content("[tarnivelo]\r\ndownload=http://x/\r\nver=1.0.0.0\r\n", "text/plain");
    });
    auto s = seams();
    s.updateUrl = http.url(QStringLiteral("/dated.ini"));
    auto updates = service(s);
    const QDateTime last(QDate(2024, 3, 12), QTime(9, 0, 0));
    int asked = 0;
    // Supplies the date of the last check, here 12 March at 9:00. The count shows that it is asked
    // for once over the whole run of steps, so later dates have to come from the checks
    // themselves.
    net::DailyUpdateCheck daily(file, *updates, [&] {
        ++asked;
        return rules::Moment::fromDateTime(last).days();
    });

    struct Step {
        const char* what;
        QDateTime now;
        bool sourceUp;
        bool verifactauto;
        int checksAfter;
    };
    const QDateTime t0 = last.addSecs(86400 - 1);
    // The steps share one object and build on each other. t0 is 8:59:59 on 13 March, so t0 + 1 s
    // is a full day and checks. At t0 + 86400 s the last check is 86399 s old, which is too early;
    // one second later is enough. The final step goes back to t0 + 1 s, and a day's distance
    // backwards brings a check as well.
    const Step steps[] = {
        {"a second short of a day", t0, true, true, 0},
        {"a day, source not up", t0.addSecs(1), false, true, 0},
        {"a day, automatic checks off", t0.addSecs(1), true, false, 0},
        {"a day since the last one", t0.addSecs(1), true, true, 1},
        {"later that day", t0.addSecs(3600), true, true, 1},
        {"the next day, a second short", t0.addSecs(86400), true, true, 1},
        {"the next day", t0.addSecs(86401), true, true, 2},
        {"clock set back a day", t0.addSecs(1), true, true, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        daily.onTick(tick(step.now, step.sourceUp, step.verifactauto));
        // The request is answered asynchronously, so the counter is compared only once the service
        // is idle; a tick that starts nothing passes straight through.
        ASSERT_TRUE(waitUntil([&] { return !updates->updateBusy(); }));
        EXPECT_EQ(checks.load(), step.checksAfter);
    }
    EXPECT_EQ(asked, 1);
    // The last check found its own date on disk already: written and flushed before it ran.
    EXPECT_DOUBLE_EQ(onDiskAtCheck.load(), rules::Moment::fromDateTime(t0.addSecs(1)).days());
    EXPECT_TRUE(boxes.boxes.empty()) << "automatic checks say nothing when there is nothing new";
}

TEST_F(DailyCheckTest, ABuildWithoutUpdateAddressNeverChecks)
{
    store::SettingsFile file(temp.path(), store::SecretBox(temp.filePath(QStringLiteral("secret.key"))), 1);
    auto s = seams();
    s.updateUrl.clear();
    auto updates = service(s);
    // A last date of 0 makes a check long overdue, and source and setting are both on, so the
    // empty address is what must hold it back.
    net::DailyUpdateCheck daily(file, *updates, [] { return 0.0; });
    daily.onTick(tick(QDateTime(QDate(2024, 3, 13), QTime(10, 0))));
    EXPECT_FALSE(updates->updateBusy());
    // The date is normally written before the check runs. With no check to make, the settings must
    // stay unchanged in memory and no file may appear on disk.
    EXPECT_FALSE(file.ini().dirty());
    EXPECT_FALSE(QFile::exists(file.ini().path()));
}

/*
 * Seals passwords into storable text, opens them again, and checks what comes back when the text,
 * the key file or the key's folder is unusable. Apart from the default path check, the tests work
 * on real files in a temporary folder, and the key file is the state that several SecretBox
 * objects share, as separate runs of the program would. Protecting a value makes the key if there
 * is none, while revealing makes none, so most cases protect first. Failure shows as an empty
 * string, not as an error.
 */
#include "store/SecretBox.h"

#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

using tarnivelo::store::SecretBox;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
// gives 0, which no expected mode equals, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets an environment variable for the length of a test and puts the old value back.
class EnvGuard {
public:
    // m_had is read in the initializer list, before the body changes the variable. A null value
    // unsets the variable, whereas an empty but non-null one would set it to empty. The name is
    // kept as a bare pointer, so it must outlive the guard, as a literal does.
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~EnvGuard()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(SecretBox, ProtectsAndRevealsWithoutShowingThePassword)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("share/tarnivelo/secret.key");
    SecretBox box(keyPath);
    const QString clear = QStringLiteral("s3nh@ Preço €");
    const QString stored = box.protect(clear);

    EXPECT_TRUE(stored.startsWith(SecretBox::marker()));
    EXPECT_TRUE(SecretBox::isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("s3nh@")));
    // Plain base64 of the text would pass the check above, yet anyone could decode it.
    EXPECT_FALSE(stored.contains(QString::fromLatin1(clear.toUtf8().toBase64())));
    EXPECT_EQ(box.reveal(stored), clear);
    // A fresh nonce every time.
    EXPECT_NE(box.protect(clear), stored);
    // Another object over the same key file, as in the next run of the program.
    EXPECT_EQ(SecretBox(keyPath).reveal(stored), clear);

    EXPECT_EQ(readBytes(keyPath).size(), 32);
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(keyPath).absolutePath()), 0700u);
}

TEST(SecretBox, EmptyStaysEmptyAndClearValuesPassThrough)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("secret.key");
    SecretBox box(keyPath);
    EXPECT_EQ(box.protect(QString()), QString());
    EXPECT_EQ(box.reveal(QString()), QString());
    EXPECT_EQ(box.reveal(QStringLiteral("old clear password")), QStringLiteral("old clear password"));
    // Neither of these needs a key, so none is made.
    EXPECT_FALSE(QFile::exists(keyPath));
}

TEST(SecretBox, ValueThatCannotBeOpenedReadsAsEmpty)
{
    QTemporaryDir dir;
    SecretBox box(dir.filePath("a/secret.key"));
    const QString stored = box.protect(QStringLiteral("password"));
    ASSERT_FALSE(stored.isEmpty());

    QString flipped = stored;
    // Base64 ends in at most two padding characters, so the third from the end carries data.
    // Choosing B when it is already A makes sure that the text changes.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';
    const QString cases[] = {
        flipped,                                      // tampered ciphertext
        stored.left(SecretBox::marker().size() + 20), // cut short
        SecretBox::marker() + "***not base64***",
        SecretBox::marker(),
    };
    for (const QString& c : cases) {
        EXPECT_EQ(box.reveal(c), QString()) << c.toStdString();
    }

    // Another user's key, or no key file at all.
    EXPECT_EQ(SecretBox(dir.filePath("b/secret.key")).reveal(stored), QString());
    // This box first makes a key of its own, so the empty result below comes from a wrong key and
    // not from a missing one.
    SecretBox other(dir.filePath("c/secret.key"));
    ASSERT_FALSE(other.protect(QStringLiteral("x")).isEmpty());
    EXPECT_EQ(other.reveal(stored), QString());
    EXPECT_FALSE(QFile::exists(dir.filePath("b/secret.key")));
}

TEST(SecretBox, DamagedKeyFileIsNeitherUsedNorReplaced)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("secret.key");
    SecretBox box(keyPath);
    const QString stored = box.protect(QStringLiteral("password"));
    QFile f(keyPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("short");
    f.close();

    SecretBox later(keyPath);
    EXPECT_EQ(later.reveal(stored), QString());
    EXPECT_EQ(later.protect(QStringLiteral("password")), QString());
    // A new key written here could not open values sealed under the old one, and would take the
    // place of a file that might still be restored.
    EXPECT_EQ(readBytes(keyPath), QByteArray("short"));
}

TEST(SecretBox, NoKeyCanBeMadeGivesNoStoredForm)
{
    QTemporaryDir dir;
    // A plain file where the key's folder should be: no folder can be made there, not even by root.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SecretBox box(dir.filePath("blocker/tarnivelo/secret.key"));
    EXPECT_EQ(box.protect(QStringLiteral("password")), QString());
}

TEST(SecretBox, ProcessesRacingToMakeTheKeyShareOne)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("race/secret.key");
    constexpr int kRacers = 8;
    // Sized before the threads start: each one writes its own element and the vector does not
    // reallocate, so no lock is needed.
    std::vector<QString> stored(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        racers.emplace_back(
            [&, i] { stored[static_cast<std::size_t>(i)] = SecretBox(keyPath).protect(QString::number(i)); });
    }
    for (std::thread& t : racers) {
        t.join();
    }
    SecretBox reader(keyPath);
    for (int i = 0; i < kRacers; ++i) {
        // Had two racers kept different keys, the values sealed under the losing one would read as
        // empty here.
        EXPECT_EQ(reader.reveal(stored[static_cast<std::size_t>(i)]), QString::number(i));
    }
    // Hidden entries are listed too, so a temporary file left by a losing racer would show.
    EXPECT_EQ(QDir(dir.filePath("race")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"secret.key"});
}

TEST(SecretBox, DefaultKeyPathFollowsXdgDataHomeThenHome)
{
    {
        EnvGuard xdg("XDG_DATA_HOME", "/tmp/xdg-data");
        EnvGuard home("HOME", "/tmp/some-home");
        EXPECT_EQ(SecretBox::defaultKeyPath(), QStringLiteral("/tmp/xdg-data/tarnivelo/secret.key"));
    }
    {
        // The null array unsets XDG_DATA_HOME, which brings in the fallback under HOME. The
        // relative path in the next block has the same effect, since the XDG rules accept absolute
        // paths only.
        EnvGuard xdg("XDG_DATA_HOME", QByteArray());
        EnvGuard home("HOME", "/tmp/some-home");
        EXPECT_EQ(SecretBox::defaultKeyPath(), QStringLiteral("/tmp/some-home/.local/share/tarnivelo/secret.key"));
    }
    {
        EnvGuard xdg("XDG_DATA_HOME", "relative/path");
        EnvGuard home("HOME", "/tmp/some-home");
        EXPECT_EQ(SecretBox::defaultKeyPath(), QStringLiteral("/tmp/some-home/.local/share/tarnivelo/secret.key"));
    }
}

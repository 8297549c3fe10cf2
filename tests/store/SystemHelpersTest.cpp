/*
 * Checks the store's helpers for the environment, temporary and data folders, program starts, text
 * decoding and the millisecond clock against the real system. Tests that change environment
 * variables do so through a guard that remembers the earlier values, since the environment is
 * shared by the whole process. Files go into temporary folders that vanish with the test. The data
 * folder tests share a fixture that first clears or redirects the variables that could decide the
 * result, so each test sets just the one it is about.
 */
#include "store/SystemHelpers.h"

#include "StoreFiles.h"
#include "store/DataFolder.h"
#include "store/MonitorClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>

using namespace tarnivelo::store;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

// Sets environment variables for one test and puts back what was there before.
class EnvGuard {
public:
    ~EnvGuard()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }
    void set(const char* name, const QString& value)
    {
        save(name);
        qputenv(name, value.toLocal8Bit());
    }
    void unset(const char* name)
    {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char* name)
    {
        // Only the first change of a name is recorded. A test that sets TMP twice still gets back
        // the value from before the test, not its own first one.
        if (m_saved.count(name) == 0) {
            // Unset and set-but-empty are kept apart: nullopt makes the destructor unset the
            // variable, while an empty array puts an empty value back.
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        }
    }
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

bool waitForFile(const QString& path)
{
    // The started program runs on its own, so its files may appear after the call has returned;
    // the wait ends as soon as the file exists, or gives false after five seconds.
    return QTest::qWaitFor([&path] { return QFileInfo::exists(path); }, 5000);
}

} // namespace

TEST(EnvironmentVariable, UnsetAndEmptyBothGiveEmpty)
{
    EnvGuard env;
    env.set("TARNIVELO_TEST_VAR", QStringLiteral("valor com espaços"));
    EXPECT_EQ(EnvironmentVariable(QStringLiteral("TARNIVELO_TEST_VAR")), QStringLiteral("valor com espaços"));
    // A null QString leaves the variable defined with an empty value; the unset further down
    // covers the other case.
    env.set("TARNIVELO_TEST_VAR", QString());
    EXPECT_TRUE(EnvironmentVariable(QStringLiteral("TARNIVELO_TEST_VAR")).isEmpty());
    env.unset("TARNIVELO_TEST_VAR");
    EXPECT_TRUE(EnvironmentVariable(QStringLiteral("TARNIVELO_TEST_VAR")).isEmpty());
}

TEST(TempFolder, TakesTheFirstVariableNamingAnExistingFolder)
{
    QTemporaryDir a;
    QTemporaryDir b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    const QString missing = a.filePath(QStringLiteral("no-such-folder"));
    const QString aSlash = QDir(a.path()).absolutePath() + QLatin1Char('/');
    const QString bSlash = QDir(b.path()).absolutePath() + QLatin1Char('/');

    EnvGuard env;
    env.set("TMPDIR", a.path());
    env.set("TMP", b.path());
    EXPECT_EQ(TempFolder(), aSlash);

    env.unset("TMPDIR");
    env.set("TMP", missing);
    // The value already ends in a slash, and the result must still end in exactly one.
    env.set("TEMP", b.path() + QLatin1Char('/'));
    EXPECT_EQ(TempFolder(), bSlash);

    // TMP still names the missing folder here, so neither variable gives a folder and the fallback
    // is /tmp/.
    env.set("TEMP", a.filePath(QStringLiteral("registo.dat"))); // a file is not a folder
    writeBytes(a.filePath(QStringLiteral("registo.dat")), "x");
    EXPECT_EQ(TempFolder(), QStringLiteral("/tmp/"));

    env.unset("TMP");
    env.unset("TEMP");
    EXPECT_EQ(TempFolder(), QStringLiteral("/tmp/"));
}

TEST(TempFolder, RelativeFolderBecomesAbsolute)
{
    QTemporaryDir a;
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(QDir(a.path()).mkdir(QStringLiteral("sub")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(a.path()));
    EnvGuard env;
    env.set("TMPDIR", QStringLiteral("sub"));
    const QString folder = TempFolder();
    // The working folder belongs to the whole process, so it is put back before the check and
    // before the temporary folder is deleted.
    QDir::setCurrent(previous);
    EXPECT_EQ(folder, QDir(a.path()).absolutePath() + QStringLiteral("/sub/"));
}

TEST(RunCommandLine, StartsTheProgramWithQuotedArgumentsInTheWorkingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(RunCommandLine(QStringLiteral("touch \"file with blanks\" plain"), dir.path()));
    EXPECT_TRUE(waitForFile(dir.filePath(QStringLiteral("file with blanks"))));
    EXPECT_TRUE(waitForFile(dir.filePath(QStringLiteral("plain"))));
    // Split at its blanks, the quoted name would have made "file" before "plain". As "plain" is
    // already there, the absence of "file" is conclusive.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("file"))));
}

TEST(RunCommandLine, FailsWithoutAProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(RunCommandLine(QStringLiteral("tarnivelo-no-such-program-here --flag"), dir.path()));
    EXPECT_FALSE(RunCommandLine(QString(), dir.path()));
    EXPECT_FALSE(RunCommandLine(QStringLiteral("   "), dir.path()));
}

TEST(ReadTextFile, JoinsLinesWithCrLfAndNoneAfterTheLast)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Both LF and CRLF end a line, and bytes are read as Windows-1252: 0xF3 is ó, 0x80 is €.
    // "a\n\n" holds the lines "a" and "", which joined give "a\r\n".
    const Case cases[] = {
        {"um\r\ndois\nEcon\xf3mico \x80\r\n", QStringLiteral("um\r\ndois\r\nEconómico €")},
        {"sem fim", QStringLiteral("sem fim")},
        {"a\n\n", QStringLiteral("a\r\n")},
        {"", QString()},
    };
    const QString path = dir.filePath(QStringLiteral("mhtml.htm"));
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        const std::optional<QString> text = ReadTextFile(path);
        // An empty file must still give a value, an empty text; no value is kept for what cannot
        // be read, such as a missing file or a folder.
        ASSERT_TRUE(text.has_value()) << c.bytes.toStdString();
        EXPECT_EQ(*text, c.text) << c.bytes.toStdString();
    }
    EXPECT_FALSE(ReadTextFile(dir.filePath(QStringLiteral("missing.htm"))).has_value());
    EXPECT_FALSE(ReadTextFile(dir.path()).has_value());
}

TEST(ReadResourceText, EachByteIsOneWindows1252Character)
{
    const std::optional<QString> text = ReadResourceText(QStringLiteral("test/resource_cp1252.txt"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Econ\u00f3mico \u20ac\r\nfim"));
    EXPECT_FALSE(ReadResourceText(QStringLiteral("test/no_such_resource")).has_value());
}

TEST(MonitorClock, NeverDecreasesAndCountsMilliseconds)
{
    qint64 previous = MonitorClock();
    EXPECT_GT(previous, 0);
    for (int i = 0; i < 100000; ++i) {
        const qint64 now = MonitorClock();
        // Equal readings are allowed, as many calls fall within one millisecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
    const qint64 before = MonitorClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const qint64 elapsed = MonitorClock() - before;
    EXPECT_GE(elapsed, 30);
    // The wide limit leaves room for a busy machine, yet a clock counting microseconds would fail:
    // 30 ms would read as at least 30000.
    EXPECT_LT(elapsed, 30000);
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(m_program));
        // Values from the machine running the tests must not decide the folder.
        m_env.unset("TARNIVELO_HOME");
        m_env.unset("XDG_CONFIG_HOME");
        m_env.set("HOME", m_dir.filePath(QStringLiteral("home")));
    }
    QString path(const char* relative) const { return m_dir.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir m_dir;
    QString m_program;
    // Declared after m_dir, so it is destroyed first: the variables are back before the folder
    // they point into is deleted.
    EnvGuard m_env;
};

TEST_F(DataFolderTest, ExplicitHomeWinsAndIsCreated)
{
    // The ini file beside the program would select the program's folder, so this shows that
    // TARNIVELO_HOME comes first.
    writeBytes(m_program + QStringLiteral("/tarnivelo.ini"), "[tarifario]\r\n");
    m_env.set("TARNIVELO_HOME", path("dados/tarnivelo/"));
    EXPECT_EQ(ResolveDataFolder(m_program), path("dados/tarnivelo"));
    EXPECT_TRUE(QFileInfo(path("dados/tarnivelo")).isDir());
}

TEST_F(DataFolderTest, PortableInstallKeepsItsFolder)
{
    writeBytes(m_program + QStringLiteral("/tarnivelo.ini"), "[tarifario]\r\n");
    m_env.set("XDG_CONFIG_HOME", path("config"));
    // The slash at the end of the argument must not reach the result.
    EXPECT_EQ(ResolveDataFolder(m_program + QLatin1Char('/')), m_program);
    EXPECT_FALSE(QFileInfo::exists(path("config")));
}

TEST_F(DataFolderTest, ConfigFolderIsCreatedPrivate)
{
    m_env.set("XDG_CONFIG_HOME", path("config"));
    EXPECT_EQ(ResolveDataFolder(m_program), path("config/tarnivelo"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("config/tarnivelo")).constData(), &st), 0);
    // The mask keeps the group and other bits: 0700 leaves 0, while 0755 would leave 0055.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Found again, not created twice.
    EXPECT_EQ(ResolveDataFolder(m_program), path("config/tarnivelo"));
}

TEST_F(DataFolderTest, WithoutXdgConfigHomeUsesDotConfig)
{
    EXPECT_EQ(ResolveDataFolder(m_program), path("home/.config/tarnivelo"));
    EXPECT_TRUE(QFileInfo(path("home/.config/tarnivelo")).isDir());

    m_env.set("XDG_CONFIG_HOME", QStringLiteral("relative/config")); // not absolute: ignored
    EXPECT_EQ(ResolveDataFolder(m_program), path("home/.config/tarnivelo"));
}

TEST(RunCommandLine, SplitsWordsAsAShellDoes)
{
    struct Case {
        const char* line;
        std::optional<QStringList> words;
    };
    // Adjacent quoted pieces join into one word, so 'it''s' gives its. A backslash escapes inside
    // double quotes but is plain text inside single ones. Empty quotes make an empty word, a blank
    // line gives an empty list, and an unclosed quote gives no list at all.
    const Case cases[] = {
        {"prog a  b", QStringList{"prog", "a", "b"}},
        {"prog \"a b\" 'c d'", QStringList{"prog", "a b", "c d"}},
        {"prog 'it''s' \"say \\\"hi\\\"\"", QStringList{"prog", "its", "say \"hi\""}},
        {"prog a\\ b 'x\\y'", QStringList{"prog", "a b", "x\\y"}},
        {"prog '' \"\"", QStringList{"prog", "", ""}},
        {"prog $HOME `id` ; ls", QStringList{"prog", "$HOME", "`id`", ";", "ls"}}, // nothing expanded or run
        {"  ", QStringList{}},
        {"prog 'open", std::nullopt},
        {"prog \"open", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.words) << c.line;
    }
}

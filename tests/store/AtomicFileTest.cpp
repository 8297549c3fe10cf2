/*
 * Exercises AtomicFile::write in a temporary folder and judges it by what is on disk afterwards:
 * the bytes, the permission bits and the list of entries. One test passes a callback instead and
 * records the order of the steps. Each test has a folder of its own, so none depends on another
 * having run.
 */
#include "store/AtomicFile.h"

#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using tarnivelo::store::AtomicFile;
using tarnivelo::store::WriteStep;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

// Gives 0 when stat fails, so a missing file cannot match the 0600 or 0640 expected below. The
// mask drops the file type bits from st_mode.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Hidden entries are listed too, so a temporary file left under a dotted name would show.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, NewFileIsPrivateAndExistingFileKeepsItsMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tarnivelo.ini");
    ASSERT_TRUE(AtomicFile::write(path, "one"));
    EXPECT_EQ(readBytes(path), QByteArray("one"));
    EXPECT_EQ(modeOf(path), 0600u);

    // 0640 differs from the 0600 of a new file, so a write that did not carry the old mode over
    // would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(AtomicFile::write(path, "two"));
    EXPECT_EQ(readBytes(path), QByteArray("two"));
    EXPECT_EQ(modeOf(path), 0640u);

    ASSERT_TRUE(AtomicFile::write(path, QByteArray()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(readBytes(path), QByteArray());
    EXPECT_EQ(entries(dir.path()), QStringList{"tarnivelo.ini"});
}

TEST(AtomicFile, StepsRunInOrder)
{
    QTemporaryDir dir;
    std::vector<WriteStep> seen;
    ASSERT_TRUE(AtomicFile::write(dir.filePath("f"), "x", [&](WriteStep s) {
        seen.push_back(s);
        return true;
    }));
    const std::vector<WriteStep> expected{WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename,
                                          WriteStep::SyncFolder};
    EXPECT_EQ(seen, expected);
}

TEST(AtomicFile, RealRefusalsLeaveTheTargetAndNoTemporaryFile)
{
    QTemporaryDir dir;
    // The folder does not exist: nothing can be created.
    EXPECT_FALSE(AtomicFile::write(dir.filePath("missing/f"), "x"));
    EXPECT_TRUE(entries(dir.path()).isEmpty());

    // The target is a folder: the rename is refused and the temporary file goes.
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QDir().mkdir(target));
    EXPECT_FALSE(AtomicFile::write(target, "x"));
    EXPECT_EQ(entries(dir.path()), QStringList{"target"});
    EXPECT_TRUE(QFileInfo(target).isDir());
}

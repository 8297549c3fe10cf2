/*
 * Checks ReadBytesAt on real descriptors: what it returns inside a file, at its end and past it,
 * that it leaves the file position alone, and how it reports a refused read. The first test also
 * relies on WriteAllBytes to fill the file it reads.
 */
#include "store/FileDescriptors.h"

#include "store/UniqueFd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using tarnivelo::store::BytesRead;
using tarnivelo::store::ReadBytesAt;
using tarnivelo::store::UniqueFd;
using tarnivelo::store::WriteAllBytes;

namespace {

TEST(FileDescriptors, ReadBytesAtReadsUpToTheEndOfTheFileAndLeavesThePositionAlone)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bytes")));
    const std::string content = "0123456789";
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(WriteAllBytes(fd.get(), content.data(), content.size()));
    // The write left the position at 10. Moving it to 3 gives the last check a value that neither
    // the write nor a read from the start would leave by chance.
    ASSERT_EQ(::lseek(fd.get(), 3, SEEK_SET), 3);

    struct Case {
        std::size_t size;
        off_t offset;
        std::string expected;
    };
    const std::vector<Case> cases{
        {10, 0, "0123456789"}, // the whole file
        {4, 2, "2345"},        // from the middle
        {8, 6, "6789"},        // more than there is: what is left, and no failure
        {5, 10, ""},           // at the end
        {5, 40, ""},           // past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string buffer(c.size, '-');
        const BytesRead read = ReadBytesAt(fd.get(), buffer.data(), c.size, c.offset);
        EXPECT_FALSE(read.failed);
        // Only the first read.bytes characters are compared; the rest of the buffer is still
        // filler when the file runs out early.
        EXPECT_EQ(buffer.substr(0, read.bytes), c.expected);
    }
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 3);
}

TEST(FileDescriptors, ReadBytesAtTellsARefusedReadFromTheEnd)
{
    QTemporaryDir dir;
    // A folder opens, but reading it is refused.
    UniqueFd folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    char buffer[8];
    const BytesRead read = ReadBytesAt(folder.get(), buffer, sizeof buffer, 0);
    // Zero bytes alone would look like the end of a file, as in the cases at offsets 10 and 40
    // above, so the flag is what tells a caller that the read failed.
    EXPECT_TRUE(read.failed);
    EXPECT_EQ(read.bytes, 0u);
}

} // namespace

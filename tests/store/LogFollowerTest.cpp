/*
 * Drives a log follower through a table of file changes and compares the rows its caller ends up
 * holding with a fresh parse of the same bytes. Each case gets a new folder and a first read, then
 * alternates a change with another read. After a change two things are checked: the rows, and
 * whether the follower read the whole file again, since right rows alone would not show that a
 * plain append is read incrementally. Real files are used because size, times and file identity
 * all vary between the cases.
 */
#include "store/LogFollower.h"

#include "store/ConnectionLog.h"

#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace tarnivelo;
using store::ConnectionLog;
using store::LogFollower;
using store::LogRow;
using storetest::flatten;

namespace {

const QByteArray kL1 = "05-03-2025;21:14:07;01:02:05;1 234.50;Normal;Vodafone Net;1048576;20480;0;0;0;0;85.240.1.7";
const QByteArray kL2 = "06-03-2025;08:00:00;00:10:00;5.00;Normal;eth0;1572864;1023;1024;0;0;0;";
const QByteArray kL3 =
    "07-03-2025;09:30:00;00:00:59;0.10;Econ\xf3mico;Liga\xe7\xe3o m\xf3vel \x80;2048;512;1;2;3;4;10.0.0.1";
// Begins with # as a comment does, yet it gives a row of its own, while "# nota" in the cases
// below gives none.
const QByteArray kTotals = "#totais;100:00:00;1 239.60;1073741824;21503;1024;0;5;6";

QByteArray fileBytes(const QString& path)
{
    // A missing file reads as empty, so after a deletion the expected rows are those of an empty
    // log.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One change made to the file between two reads, and whether the follower must then read the whole file.
struct Step {
    std::function<void(const QString& path)> change;
    bool whole;
};

void append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Writes over bytes in place, as an editor that saves into the same file does, a moment after the last read.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), offset), bytes.size());
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    // A coarse file system clock can give two close writes the same modification time. One second
    // more makes the edit show in the times, as the size stays the same.
    times[1].tv_sec += 1;
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

void replace(const QString& path, const QByteArray& bytes)
{
    const QString other = path + QStringLiteral(".new");
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
}

struct Case {
    const char* name;
    std::optional<QByteArray> initial; // none: no file at first
    std::vector<Step> steps;
};

} // namespace

// Whatever happens to the file between refreshes, the rows held after each refresh are those a whole read of the
// file gives; the cases that are plain appends get there without a whole read.
TEST(LogFollowerTest, EveryRefreshEqualsAWholeRead)
{
    const QByteArray lines3 = kL1 + "\r\n" + kL2 + "\r\n" + kL3;
    // In "last line went on" the first 30 bytes of kL2 stop after the 5 of 5.00, so a row already
    // stands for an unfinished line. The next read has to drop that row and give the full one,
    // still without a whole read.
    const std::vector<Case> cases = {
        {"one connection appended", kL1 + "\r\n" + kL2, {{[](auto& p) { append(p, "\r\n" + kL3); }, false}}},
        {"totals then a connection",
         kL1,
         {{[](auto& p) { append(p, "\r\n" + kTotals); }, false}, {[](auto& p) { append(p, "\r\n" + kL2); }, false}}},
        {"no file, then created",
         std::nullopt,
         {{[](auto& p) { append(p, kL1); }, true}, {[](auto& p) { append(p, "\r\n" + kL2); }, false}}},
        {"empty file, then a line", QByteArray(), {{[](auto& p) { append(p, kL1); }, false}}},
        {"nothing changed", lines3, {{[](auto&) {}, false}, {[](auto&) {}, false}}},
        {"last line went on",
         kL1 + "\r\n" + kL2.left(30),
         {{[](auto& p) { append(p, kL2.mid(30)); }, false}, {[](auto& p) { append(p, "\r\n" + kL3); }, false}}},
        {"a comment last, then a line", kL1 + "\r\n# nota", {{[](auto& p) { append(p, "\r\n" + kL2); }, false}}},
        {"a file that ends with a break", kL1 + "\r\n", {{[](auto& p) { append(p, "\r\n" + kL2); }, false}}},
        {"a break written in two parts",
         kL1,
         {{[](auto& p) { append(p, "\r"); }, false}, {[](auto& p) { append(p, "\n" + kL2); }, false}}},
        {"a bare carriage return inside the last line",
         kL1,
         {{[](auto& p) { append(p, "\rX;1"); }, false}, {[](auto& p) { append(p, "\r\n" + kL2); }, false}}},
        {"shrunk", lines3, {{[](auto& p) { ASSERT_TRUE(QFile::resize(p, kL1.size())); }, true}}},
        {"shrunk and grown past the old end",
         kL1 + "\r\n" + kL2,
         {{[](auto& p) {
               // The old file has 162 bytes and the new one 228, so by size alone this looks like
               // an append. Reading on from byte 162 would start in the middle of unrelated text.
               ASSERT_TRUE(QFile::resize(p, 0));
               append(p, kL3 + "\r\n" + kL3 + "\r\n" + kTotals);
           },
           true}}},
        {"first line edited, same size", lines3, {{[](auto& p) { overwrite(p, 0, "06"); }, true}}},
        {"a middle line edited, same size",
         lines3,
         {{[](auto& p) { overwrite(p, kL1.size() + 2 + 20, "02:00:00"); }, true}}},
        {"first line edited and a line appended",
         lines3,
         {{[](auto& p) {
               overwrite(p, 0, "06");
               append(p, "\r\n" + kL1);
           },
           true}}},
        {"last line edited and a line appended",
         lines3,
         {{[&](auto& p) {
               overwrite(p, lines3.size() - 4, "9");
               append(p, "\r\n" + kL1);
           },
           true}}},
        {"replaced by another file", kL1, {{[&](auto& p) { replace(p, lines3); }, true}}},
        {"deleted, then written again",
         lines3,
         {{[](auto& p) { ASSERT_TRUE(QFile::remove(p)); }, true},
          {[](auto& p) { append(p, kL2); }, true},
          {[](auto& p) { append(p, "\r\n" + kTotals); }, false}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(ConnectionLog::fileName());
        if (c.initial) {
            append(path, *c.initial);
        }
        LogFollower follower(path);
        std::vector<LogRow> rows;
        // Applies an update the way a caller must: a whole read replaces the rows, otherwise the
        // dropped rows come off the end before the new ones go on.
        auto refresh = [&]() -> bool {
            LogFollower::Update update = follower.Read();
            if (update.whole) {
                rows = std::move(update.rows);
            } else {
                EXPECT_LE(update.dropped, rows.size());
                // EXPECT lets the test run on after a failure, so the clamp keeps the unsigned
                // subtraction from wrapping round.
                rows.resize(rows.size() - std::min(update.dropped, rows.size()));
                for (LogRow& r : update.rows) {
                    rows.push_back(std::move(r));
                }
            }
            return update.whole;
        };
        // The first read counts as whole even when the file is empty or does not exist.
        EXPECT_TRUE(refresh());
        EXPECT_EQ(flatten(rows), flatten(ConnectionLog::Parse(fileBytes(path))));
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(++n);
            step.change(path);
            EXPECT_EQ(refresh(), step.whole);
            EXPECT_EQ(flatten(rows), flatten(ConnectionLog::Parse(fileBytes(path))));
        }
    }
}

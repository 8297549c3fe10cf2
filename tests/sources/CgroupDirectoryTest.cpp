/*
 * Checks how cgroup ids become paths: first by giving MountOf mount tables as text, then by making
 * real cgroups and asking a CgroupDirectory for them. Tests on real cgroups are skipped when
 * TestCgroups gives a reason why it cannot work. The time in milliseconds is an argument of
 * PathOf, so the tests move the clock without sleeping.
 */
#include "TestCgroups.h"

#include "sources/CgroupDirectory.h"

#include <gtest/gtest.h>

#include <limits>

using tarnivelo::sources::CgroupDirectory;
using tarnivelo::testsupport::TestCgroups;

TEST(CgroupDirectoryMount, FoundInTheMountTable)
{
    // In these rows the fifth field is the mount point and the first field after the lone dash is
    // the filesystem type. Just one row here has type cgroup2, so its mount point is the answer
    // although v1 rows come before it.
    const QByteArray hybrid =
        "25 30 0:23 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "40 31 0:37 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:6 - cgroup2 cgroup2 rw\n"
        "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    const QByteArray unified = "22 27 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
                               "28 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 "
                               "cgroup2 rw,nsdelegate,memory_recursiveprot\n";
    // The second row has cgroup2 in its mount point and in its source, but its type is cgroup, so
    // neither may count as a match.
    const QByteArray legacy = "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                              "33 31 0:30 / /sys/fs/cgroup/cgroup2 rw,relatime - cgroup cgroup2 rw,cpuacct\n";
    // The table writes a blank inside a path as octal 040, because blanks separate the fields;
    // MountOf has to turn it back.
    const QByteArray escaped = "50 22 0:40 / /mnt/my\\040cgroups rw,relatime - cgroup2 none rw\n";
    EXPECT_EQ(CgroupDirectory::MountOf(hybrid), QStringLiteral("/sys/fs/cgroup/unified"));
    EXPECT_EQ(CgroupDirectory::MountOf(unified), QStringLiteral("/sys/fs/cgroup"));
    EXPECT_EQ(CgroupDirectory::MountOf(legacy), QString()) << "cgroup v1 only, whatever a mount is called";
    EXPECT_EQ(CgroupDirectory::MountOf(escaped), QStringLiteral("/mnt/my cgroups"));
    EXPECT_EQ(CgroupDirectory::MountOf({}), QString());
}

TEST(CgroupDirectory, NamesTheCgroupsOfTheTree)
{
    TestCgroups cgroups;
    if (!cgroups.unavailable().isEmpty()) {
        GTEST_SKIP() << cgroups.unavailable().toStdString();
    }
    const QString outerPath = cgroups.top() + QStringLiteral("/outer");
    const QString innerPath = outerPath + QStringLiteral("/inner.scope");
    const std::optional<quint64> outer = cgroups.Make(outerPath);
    const std::optional<quint64> inner = cgroups.Make(innerPath);
    // Both ids are dereferenced below, so the test must end here if either cgroup could not be
    // made.
    ASSERT_TRUE(outer && inner);

    CgroupDirectory directory;
    EXPECT_EQ(directory.mount(), cgroups.mount());
    EXPECT_EQ(directory.PathOf(*inner, 0), innerPath);
    EXPECT_EQ(directory.PathOf(*outer, 0), outerPath);
    // The id of a cgroup is the inode number of its folder, so stat on the mount gives the root's
    // id; its path is a single slash.
    struct stat root {};
    ASSERT_EQ(::stat(QFile::encodeName(cgroups.mount()).constData(), &root), 0);
    EXPECT_EQ(directory.PathOf(quint64(root.st_ino), 0), QStringLiteral("/"));
    EXPECT_EQ(directory.PathOf(std::numeric_limits<quint64>::max(), 0), std::nullopt);
}

TEST(CgroupDirectory, UnknownIdsWalkTheTreeAtMostOnceASecond)
{
    TestCgroups cgroups;
    if (!cgroups.unavailable().isEmpty()) {
        GTEST_SKIP() << cgroups.unavailable().toStdString();
    }
    CgroupDirectory directory;
    const qint64 start = 7'000'000;
    const quint64 unknown = std::numeric_limits<quint64>::max();
    // This miss walks the tree at 7,000,000 ms, before the next cgroup exists, and starts the
    // second during which no new walk is made.
    EXPECT_EQ(directory.PathOf(unknown, start), std::nullopt);

    const QString laterPath = cgroups.top() + QStringLiteral("/later.scope");
    const std::optional<quint64> later = cgroups.Make(laterPath);
    ASSERT_TRUE(later);
    EXPECT_EQ(directory.PathOf(*later, start + 999), std::nullopt) << "the tree was walked less than a second ago";
    EXPECT_EQ(directory.PathOf(*later, start + 1000), laterPath);

    // A cgroup removed keeps its path: its id is never given again.
    const QString gonePath = cgroups.top() + QStringLiteral("/gone.scope");
    const std::optional<quint64> gone = cgroups.Make(gonePath);
    ASSERT_TRUE(gone);
    EXPECT_EQ(directory.PathOf(*gone, start + 2000), gonePath);
    ASSERT_EQ(::rmdir(QFile::encodeName(cgroups.mount() + gonePath).constData()), 0);
    // Asking for an unknown id forces a walk after the removal, so the next check shows that a new
    // walk does not drop paths learned earlier.
    EXPECT_EQ(directory.PathOf(unknown, start + 3000), std::nullopt);
    EXPECT_EQ(directory.PathOf(*gone, start + 3000), gonePath);
}

TEST(CgroupDirectory, NoCgroup2MountNamesNothing)
{
    // An empty mount path stands for a system without cgroup2.
    CgroupDirectory directory{QString()};
    EXPECT_EQ(directory.PathOf(1, 0), std::nullopt);
}

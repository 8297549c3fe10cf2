/*
 * Checks how the strip's place and visibility are kept in the [minivis] section of an ini file.
 * Values are saved through one IniFile and read back through a new one, so what is compared has
 * been on disk and not just in memory. Missing or unusable numbers fall back to defaults that
 * depend on the screen width.
 */
#include "store/MinivisSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarnivelo::store::IniFile;
using tarnivelo::store::MinivisSettings;

namespace {
QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(MinivisSettings, EmptyFileGivesTheStripAtTheTopRight)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("tarnivelo.ini")));
    ASSERT_TRUE(ini.load());
    const MinivisSettings settings(ini);
    // The default left edge is the screen width less 235: 1920 gives 1685 and 1024 gives 789.
    EXPECT_EQ(settings.geometry(1920), QRect(1685, 1, 160, 16));
    EXPECT_EQ(settings.geometry(1024), QRect(789, 1, 160, 16));
    EXPECT_FALSE(settings.visivel());
}

TEST(MinivisSettings, GeometryAndVisivelReachTheDiskAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarnivelo.ini"));
    {
        IniFile ini(path);
        ASSERT_TRUE(ini.load());
        MinivisSettings settings(ini);
        // A place off the screen is kept as it is.
        ASSERT_TRUE(settings.saveGeometry(QRect(-500, 3000, 220, 40)));
        ASSERT_TRUE(settings.setVisivel(true));
        // Flushed: nothing is left waiting for a later save.
        EXPECT_FALSE(ini.dirty());
    }
    const QByteArray text = fileText(path);
    EXPECT_TRUE(text.contains("[minivis]\r\n"));
    EXPECT_TRUE(text.contains("top=3000\r\n"));
    EXPECT_TRUE(text.contains("left=-500\r\n"));
    EXPECT_TRUE(text.contains("height=40\r\n"));
    EXPECT_TRUE(text.contains("width=220\r\n"));
    EXPECT_TRUE(text.contains("visivel=1\r\n"));

    IniFile again(path);
    ASSERT_TRUE(again.load());
    MinivisSettings reread(again);
    EXPECT_EQ(reread.geometry(1920), QRect(-500, 3000, 220, 40));
    EXPECT_TRUE(reread.visivel());
    ASSERT_TRUE(reread.setVisivel(false));
    // The earlier IniFile is still alive, so this load sees the change only if setVisivel has
    // already written it.
    IniFile third(path);
    ASSERT_TRUE(third.load());
    EXPECT_FALSE(MinivisSettings(third).visivel());
}

TEST(MinivisSettings, UnusableNumbersReadAsDefaults)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("tarnivelo.ini")));
    ini.parse("[minivis]\r\ntop=abc\r\nleft=99999999999\r\nheight=30\r\n");
    // Each key falls back by itself: top is not a number, left doesn't fit in 32 bits and becomes
    // 800 - 235 = 565, width is absent, and the valid height of 30 is kept.
    EXPECT_EQ(MinivisSettings(ini).geometry(800), QRect(565, 1, 160, 30));
}

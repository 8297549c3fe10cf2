/*
 * Checks the texts, number and pre-release flag derived from a VersionInfo, and the build's own
 * version.
 */
#include "rules/Version.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(Version, FormsOfOneVersion)
{
    const VersionInfo v{true, 2, 2, 43, 1, false};
    EXPECT_EQ(FullVersion(v), "2.2.43.1");
    EXPECT_EQ(ShortVersion(v), "2.2");
    // 2 * 100000 + 2 * 1000 + 43; the fourth part is left out.
    EXPECT_EQ(VersionNumber(v), 202043u);
    EXPECT_FALSE(IsPreRelease(v));
    EXPECT_TRUE(IsPreRelease(VersionInfo{true, 2, 2, 43, 1, true}));
}

TEST(Version, WithoutVersionInformation)
{
    const VersionInfo none;
    EXPECT_EQ(FullVersion(none), "");
    EXPECT_EQ(ShortVersion(none), "");
    EXPECT_EQ(VersionNumber(none), 0u);
    // With the first member false, the pre-release flag does not count.
    EXPECT_FALSE(IsPreRelease(VersionInfo{false, 1, 0, 0, 0, true}));
}

TEST(Version, TheBuildIsThreeZero)
{
    EXPECT_EQ(VersionNumber(), 300000u);
    EXPECT_EQ(FullVersion(), "3.0.0.0");
}

/*
 * Checks the text SobreVersionLine() builds from version numbers, the pre-release flag and missing
 * version information.
 */
#include "ui/Tfsobre.h"

#include <gtest/gtest.h>

using namespace tarnivelo;

TEST(SobreVersionLine, ShortThenFullVersion)
{
    EXPECT_EQ(ui::SobreVersionLine({true, 3, 0, 0, 0, false}), QStringLiteral("Versão 3.0   (3.0.0.0)"));
    EXPECT_EQ(ui::SobreVersionLine({true, 2, 2, 43, 1, false}), QStringLiteral("Versão 2.2   (2.2.43.1)"));
}

TEST(SobreVersionLine, PreReleaseEndsWithBeta)
{
    EXPECT_EQ(ui::SobreVersionLine({true, 3, 0, 0, 0, true}), QStringLiteral("Versão 3.0   (3.0.0.0)   BETA"));
}

// Both numbers are left out but their separators stay: one space, three spaces, then empty
// parentheses.
TEST(SobreVersionLine, WithoutVersionInformation)
{
    EXPECT_EQ(ui::SobreVersionLine({}), QStringLiteral("Versão    ()"));
}

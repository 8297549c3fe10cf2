/*
 * Checks that a typed backslash and "n" become a line break in the hint, and that the line naming
 * the uncounted link goes away once a connection is open.
 */
#include "rules/HintText.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(HintText, SaysWhyAWorkingLinkIsNotCountedOnlyWhileIdle)
{
    TickSnapshot tick;
    tick.settings.top.hintfmt = QStringLiteral("Tarnivelo\\ninactivo");
    EXPECT_EQ(HintText(tick), QStringLiteral("Tarnivelo\ninactivo"));

    tick.uncountedLink = QStringLiteral("Casa");
    EXPECT_EQ(HintText(tick),
              QStringLiteral("Tarnivelo\ninactivo\nA ligação \"Casa\" não tem tráfego limitado e não é contada."));

    tick.conn.connected = true;
    EXPECT_EQ(HintText(tick), QStringLiteral("Tarnivelo\ninactivo"));
}

/*
 * Checks the helpers that pick items from separated text, where positions count from 1, an item
 * past the end is empty and a trailing separator adds no item.
 */
#include "rules/ListText.h"

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

TEST(ListText, Item)
{
    const QChar comma(',');
    EXPECT_EQ(ListItem("1,2,3", comma, 1), "1");
    EXPECT_EQ(ListItem("1,2,3", comma, 3), "3");
    EXPECT_EQ(ListItem("1,2,3", comma, 4), "");
    EXPECT_EQ(ListItem("1,,3", comma, 2), "");
    EXPECT_EQ(ListItem("1,,3", comma, 3), "3");
    EXPECT_EQ(ListItem("1,2,3,", comma, 3), "3");
    EXPECT_EQ(ListItem("", comma, 1), "");
}

TEST(ListText, Count)
{
    const QChar comma(',');
    EXPECT_EQ(ListCount("", comma), 0);
    // A lone separator counts as no items, yet in ",1" the empty item before it counts.
    EXPECT_EQ(ListCount(",", comma), 0);
    EXPECT_EQ(ListCount("1,2,3", comma), 3);
    EXPECT_EQ(ListCount("1,2,3,", comma), 3);
    EXPECT_EQ(ListCount("1,,3", comma), 3);
    EXPECT_EQ(ListCount(",1", comma), 2);
}

TEST(ListText, SeparatorPosition)
{
    // The second space is the 10th character, counting from 1; 0 is left to mean that there is
    // none.
    EXPECT_EQ(SeparatorPosition(' ', "Ligação a Internet rápida", 2), 10);
    EXPECT_EQ(SeparatorPosition(' ', "um dois", 2), 3); // fewer than n: the last one found
    EXPECT_EQ(SeparatorPosition(' ', "palavra", 2), 0);
}

TEST(ListText, NumericChars)
{
    EXPECT_EQ(NumericChars("a1.2,3 b-4"), "1.2,34");
}

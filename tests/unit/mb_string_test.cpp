/*
 * Checks that the backslash in a\b is found at index 1.
 */
#include "common/mb_string.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { EXPECT_EQ(MbFindLast(65001, "a\\b", '\\'), 1u); }

/*
 * Checks how errors wrapped in one another join their texts, outermost first, and how a code set
 * on a middle one is found from the outermost.
 */
#include "base/error.h"

#include <gtest/gtest.h>

using base::Error;

TEST(Error, WrappingShowsOwnWordsThenTheWrappedText) {
  Error inner("connection refused");
  Error mid("dial tcp", inner, 7);
  Error outer("Can't reach the board", mid);
  EXPECT_EQ(outer.text(), "Can't reach the board: dial tcp: connection refused");
  EXPECT_EQ(outer.innermost().text(), "connection refused");
  EXPECT_TRUE(outer.is(7));
  EXPECT_FALSE(outer.is(8));
  ASSERT_NE(outer.firstCoded(), nullptr);
  EXPECT_EQ(outer.firstCoded()->words(), "dial tcp");
  EXPECT_EQ(inner.firstCoded(), nullptr);
}

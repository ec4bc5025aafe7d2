// The row's columns as the feed's painter lays them out.
#include <gtest/gtest.h>

#include "ui/feedmodel.h"

TEST(Columns, FixedColumnsKeepTheirWidthAndTheFlexibleOneTakesTheRestButNeverLessThanNothing) {
  ui::Columns feed{{24, 96, 150, 0}, 3};
  EXPECT_EQ(feed.minWidth(4), 322);
  auto wide = feed.layout(800, 4);
  EXPECT_EQ(wide[3].second, 518);
  EXPECT_EQ(wide[3].first, 24 + 4 + 96 + 4 + 150 + 4);
  EXPECT_EQ(feed.layout(200, 4)[3].second, 0) << "never negative";
}

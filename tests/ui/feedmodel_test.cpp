// The row's columns as the feed's painter lays them out, and the pace the feed is shown at.
#include <gtest/gtest.h>

#include "ui/feedmodel.h"
#include "ui/feedpace.h"

TEST(Columns, FixedColumnsKeepTheirWidthAndTheFlexibleOneTakesTheRestButNeverLessThanNothing) {
  ui::Columns feed{{24, 96, 150, 0}, 3};
  EXPECT_EQ(feed.minWidth(4), 322);
  auto wide = feed.layout(800, 4);
  EXPECT_EQ(wide[3].second, 518);
  EXPECT_EQ(wide[3].first, 24 + 4 + 96 + 4 + 150 + 4);
  EXPECT_EQ(feed.layout(200, 4)[3].second, 0) << "never negative";
}

// A stream that speeds up to a flood and slows again, showing after showing: what comes after a
// quiet moment is shown within a frame, the stream four times a second, the flood once a second
// until a showing brings rows well below the rate that began it.
TEST(FeedPace, WithinAFrameAfterQuietFourTimesASecondWhileAlertsComeOnceASecondThroughAFlood) {
  using std::chrono::milliseconds;
  ui::FeedPace pace;
  ui::FeedPace::Clock::time_point start{std::chrono::hours(1)};
  auto at = [&](int ms) { return start + milliseconds(ms); };
  EXPECT_EQ(pace.wait(at(0), false), milliseconds(16)) << "nothing shown yet";
  struct Step {
    int shownAt;
    size_t rows;
    int askedAt;  // a change that came then
    int waits;
  };
  const Step steps[] = {
      {16, 1, 20, 246},       // the first: the stream's pace
      {266, 2, 300, 216},     // 8 a second: still the stream's
      {516, 5, 520, 996},     // 20 a second: a flood
      {1516, 10, 1520, 996},  // 10 a second: below the rate that began it, above its end
      {2516, 5, 2520, 246},   // 5 a second: over
      {2766, 1, 3100, 16},    // a quiet moment
  };
  for (const auto& s : steps) {
    pace.shown(at(s.shownAt), s.rows);
    EXPECT_EQ(pace.wait(at(s.askedAt), false), milliseconds(s.waits)) << "shown at " << s.shownAt;
  }
  EXPECT_EQ(pace.wait(at(3100), true), milliseconds(4666)) << "no window shows the feed";
  EXPECT_EQ(pace.wait(at(7766), true), milliseconds(16));
}

// When the monitor keeps quiet, judged from the local time an event came with.
#include <gtest/gtest.h>

#include "monitor/hush.h"

// The quiet hours are read from the wall clock of the time given, in the offset it carries: the
// same instant is inside them where the clock says 22:30 and outside where it says 21:30, and the
// days the clocks change count by their own offsets.
TEST(Hush, QuietHoursFollowTheTimesOwnClock) {
  config::Config cfg;
  cfg.Quiet = config::QuietHours{"22:00", "07:00", false};
  monitor::Hush hush(cfg);
  struct Case {
    const char* at;
    bool quiet;
  } cases[] = {
      {"2026-02-03T22:30:00+01:00", true},  {"2026-02-03T21:30:00Z", false},
      {"2026-02-03T06:59:59-05:00", true},  {"2026-02-03T07:00:00-05:00", false},
      {"2026-03-29T01:30:00+01:00", true},  {"2026-03-29T07:30:00+02:00", false},
      {"2026-10-25T06:30:00+01:00", true},  {"2026-02-03T12:00:00+14:00", false},
  };
  for (const auto& c : cases) {
    auto t = base::parseRFC3339(c.at);
    ASSERT_TRUE(t) << c.at;
    EXPECT_EQ(hush.SoundsOff(*t), c.quiet) << c.at;
    EXPECT_EQ(hush.NotificationsOff(*t), c.quiet) << c.at;
    EXPECT_EQ(hush.QuietUntil(*t), c.quiet ? "07:00" : "") << c.at;
  }
}

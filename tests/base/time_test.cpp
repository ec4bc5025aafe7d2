/*
 * Checks reading and writing of RFC 3339 times and the change to local time. A parsed time holds
 * an instant and the offset it was written with, and both must survive being formatted and parsed
 * again. The last test changes the process's time zone and so has to undo that before it ends.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono;

TEST(RFC3339, ReadsAndWritesTheSameMomentWithItsOffset) {
  struct Case {
    const char* in;
    const char* out;  // as written back
    // The offset is taken off to reach UTC: 14:05:09.5+01:00 is 13:05:09.5Z, 3600 seconds less
    // than the first row. Before 1970 the count is negative and the fraction still runs forward,
    // so .05 after -8520334200 gives -8520334199.95. A tenth decimal is dropped.
    int64_t unixNanos;
    int offset;
  } cases[] = {
      {"2026-02-03T14:05:09Z", "2026-02-03T14:05:09Z", 1770127509'000000000, 0},
      {"2026-02-03T14:05:09.5+01:00", "2026-02-03T14:05:09.5+01:00", 1770123909'500000000, 3600},
      {"2026-02-03T14:05:09.123456789-05:30", "2026-02-03T14:05:09.123456789-05:30", 1770147309'123456789, -19800},
      {"2026-02-03T14:05:09.100000000Z", "2026-02-03T14:05:09.1Z", 1770127509'100000000, 0},
      {"2026-02-03T14:05:09.000Z", "2026-02-03T14:05:09Z", 1770127509'000000000, 0},
      {"2026-02-03T14:05:09+00:00", "2026-02-03T14:05:09Z", 1770127509'000000000, 0},
      {"2026-02-03T14:05:09.1234567891Z", "2026-02-03T14:05:09.123456789Z", 1770127509'123456789, 0},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z", 1709251199'000000000, 0},
      {"2026-02-03T14:05:09.000000001Z", "2026-02-03T14:05:09.000000001Z", 1770127509'000000001, 0},
      {"1700-01-01T00:00:00.05-00:30", "1700-01-01T00:00:00.05-00:30", -8520334199'950000000, -1800},
  };
  for (const auto& c : cases) {
    auto t = base::parseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->instant.time_since_epoch().count(), c.unixNanos) << c.in;
    EXPECT_EQ(t->offset, c.offset) << c.in;
    EXPECT_EQ(base::formatRFC3339(*t), c.out);
    EXPECT_EQ(base::parseRFC3339(base::formatRFC3339(*t)), t) << c.in;
  }
}

TEST(RFC3339, RefusesAnythingElse) {
  // The years 1000 and 4063 are well formed but lie outside what 64-bit nanoseconds around 1970
  // can hold, roughly 1677 to 2262.
  for (const char* bad : {"", "2026-02-03", "2026-02-03 14:05:09Z", "2026-02-03T14:05:09", "2026-02-30T00:00:00Z",
                          "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-02-03T24:00:00Z",
                          "2026-02-03T14:60:00Z", "2026-02-03T14:05:60Z", "2026-02-03T14:05:09.Z",
                          "2026-02-03T14:05:09+0100", "2026-02-03T14:05:09+01:00 ", "yesterday",
                          "2026-02-03T14:05:09Zjunk", "+2026-02-03T14:05:09Z", "4063-02-03T14:05:09Z",
                          "1000-01-01T00:00:00Z"})
    EXPECT_FALSE(base::parseRFC3339(bad)) << bad;
}

TEST(LocalTime, FollowsTheZone) {
  setenv("TZ", "Europe/Berlin", 1);
  // The C library takes up a changed TZ for certain only after tzset, hence the call after each
  // change.
  tzset();
  auto t = base::parseRFC3339("2026-02-03T13:05:09Z");
  auto l = base::local(t->instant);
  EXPECT_EQ(l.hour, 14);
  EXPECT_EQ(l.offset, 3600);
  EXPECT_EQ(base::kWeekdays[l.weekday], std::string("Tue"));
  // Months count from 1 but the table from 0; weekdays index theirs directly.
  EXPECT_EQ(base::kMonths[l.month - 1], std::string("Feb"));
  unsetenv("TZ");
  tzset();
}

#include "ui/bars.h"

#include <gtest/gtest.h>

#include "support/zone.h"

namespace {

// Local days and hours in a zone that changes its clocks.
class Bars : public testsupport::InZone {
 protected:
  static int64_t hourOf(base::Instant t) { return std::chrono::floor<std::chrono::hours>(t.time_since_epoch()).count(); }
  // The bar a single count of the given UTC hour lands in; -1 when it is left out.
  static int barOf(int64_t hour, base::Instant now, bool perDay) {
    auto b = ui::MakeBars({{hour, "web_visit", 3}}, now, perDay);
    if (b.counts.empty()) return -1;
    const auto& row = b.counts.at("web_visit");
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i] == 3) return static_cast<int>(i);
    return -2;
  }
};

}  // namespace

TEST_F(Bars, EachCountLandsInItsHourOrItsLocalDayAndOutsideTheSpanIsLeftOut) {
  auto now = at("2026-12-15T11:30:00+01:00");
  int64_t h = hourOf(now);  // 10:00 UTC; the local day began at 23:00 UTC, 11 hours before
  struct Case {
    const char* what;
    bool perDay;
    int64_t hour;
    int bar;
  } cases[] = {
      {"this hour", false, h, 23},
      {"23 hours before", false, h - 23, 0},
      {"24 hours before: gone", false, h - 24, -1},
      {"an hour to come", false, h + 1, -1},
      {"today", true, h, 29},
      {"local midnight", true, h - 11, 29},
      {"the hour before local midnight", true, h - 12, 28},
      {"29 days before", true, h - 11 - 24 * 29, 0},
      {"30 days before: gone", true, h - 11 - 24 * 29 - 1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(barOf(c.hour, now, c.perDay), c.bar) << c.what;
}

// Days are counted on the calendar: the day the clocks went back has 25 hours, and 24 hours
// before a late hour of it is still that day.
TEST_F(Bars, ADayOfAChangeOfClocksIsOneDay) {
  auto now = at("2026-10-25T23:30:00+01:00");
  EXPECT_EQ(barOf(hourOf(at("2026-10-25T00:00:00+02:00")), now, true), 29) << "the same day, 24.5 hours before";
  EXPECT_EQ(barOf(hourOf(at("2026-10-24T23:00:00+02:00")), now, true), 28);
}

TEST_F(Bars, EveryThirdHourAndEveryFifthDayIsNamedAndEachBarSaysItsTime) {
  auto now = at("2026-12-15T11:30:00+01:00");
  auto hourly = ui::MakeBars({}, now, false);
  ASSERT_EQ(hourly.names.size(), 24u);
  EXPECT_EQ(hourly.names[23], "");
  EXPECT_EQ(hourly.names[21], "09:00");
  EXPECT_EQ(hourly.names[0], "12:00");
  EXPECT_EQ(hourly.when[23], "Tue 11:00");
  EXPECT_EQ(hourly.when[0], "Mon 12:00");
  auto daily = ui::MakeBars({}, now, true);
  ASSERT_EQ(daily.names.size(), 30u);
  EXPECT_EQ(daily.names[29], "Dec 15");
  EXPECT_EQ(daily.names[28], "");
  EXPECT_EQ(daily.names[24], "Dec 10");
  EXPECT_EQ(daily.names[4], "Nov 20");
  EXPECT_EQ(daily.when[0], "Mon Nov 16");
  EXPECT_EQ(daily.when[29], "Tue Dec 15");
  EXPECT_TRUE(daily.counts.empty());
  EXPECT_EQ(daily.most, 1) << "an empty chart still has a scale";
}

TEST_F(Bars, CountsOfABarAddUpTheBusiestKindGoesAtTheBottomAndTheTallestStackSetsTheScale) {
  auto now = at("2026-12-15T11:30:00+01:00");
  int64_t h = hourOf(now);
  auto b = ui::MakeBars({{h, "new_user", 2}, {h - 1, "web_visit", 4}, {h - 1, "web_visit", 1}, {h, "web_visit", 1},
                         {h - 1, "file_upload", 2}},
                        now, false);
  EXPECT_EQ(b.counts.at("web_visit")[22], 5);
  EXPECT_EQ(b.counts.at("web_visit")[23], 1);
  EXPECT_EQ(b.counts.at("new_user")[22], 0);
  EXPECT_EQ(b.kinds, (std::vector<std::string>{"web_visit", "file_upload", "new_user"}))
      << "by total, ties in the kinds' order";
  EXPECT_EQ(b.most, 7);
}

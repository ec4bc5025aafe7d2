#include "ui/bars.h"

#include <algorithm>
#include <chrono>

#include "base/i18n.h"
#include "base/text.h"

namespace ui {

namespace {

using std::chrono::hours;

int64_t hourOf(base::Instant t) { return std::chrono::floor<hours>(t.time_since_epoch()).count(); }

// Whole local days between t's date and today's, counted on the calendar (a day of a change of
// clocks is a day all the same).
int daysBefore(const base::Local& today, base::Instant t) {
  auto l = base::local(t);
  auto civil = [](int y, int m, int d) {
    return std::chrono::sys_days(std::chrono::year(y) / m / d).time_since_epoch().count();
  };
  return static_cast<int>(civil(today.year, today.month, today.day) - civil(l.year, l.month, l.day));
}

}  // namespace

Bars MakeBars(const std::vector<history::Count>& counts, base::Instant now, bool perDay) {
  int n = perDay ? 30 : 24;
  int64_t lastHour = hourOf(now);
  auto today = base::local(now);
  Bars b;
  for (int i = 0; i < n; ++i) {
    base::Instant start = perDay ? now - hours(24) * (n - 1 - i) : base::Instant(hours(lastHour - (n - 1 - i)));
    auto l = base::local(start);
    // Every third hour (fifth day) is named under its bar: a name per bar does not fit.
    bool named = perDay ? (n - 1 - i) % 5 == 0 : l.hour % 3 == 0;
    // TRANSLATORS: a month and its day, under a bar of the chart: "Dec 15".
    b.names.push_back(!named  ? std::string()
                      : perDay ? base::tf("%s %d", base::monthName(l.month), l.day)
                               : base::format("%02d:00", l.hour));
    // TRANSLATORS: a bar's day ("Tue Dec 15") or hour ("Tue 14:00"), where the pointer rests on it.
    b.when.push_back(perDay ? base::tf("%s %s %d", base::weekdayName(l.weekday), base::monthName(l.month), l.day)
                            : base::tf("%s %02d:00", base::weekdayName(l.weekday), l.hour));
  }
  std::map<std::string, int64_t> totals;
  for (const auto& c : counts) {
    int bar = perDay ? n - 1 - daysBefore(today, base::Instant(hours(c.Hour))) : n - 1 - static_cast<int>(lastHour - c.Hour);
    if (bar < 0 || bar >= n) continue;
    auto& row = b.counts[c.Kind];
    row.resize(static_cast<size_t>(n));
    row[static_cast<size_t>(bar)] += c.N;
    totals[c.Kind] += c.N;
  }
  for (const auto& [k, _] : b.counts) b.kinds.push_back(k);
  std::stable_sort(b.kinds.begin(), b.kinds.end(), [&](const auto& x, const auto& y) { return totals[x] > totals[y]; });
  for (int i = 0; i < n; ++i) {
    int64_t sum = 0;
    for (const auto& [k, row] : b.counts) sum += row[static_cast<size_t>(i)];
    b.most = std::max(b.most, sum);
  }
  return b;
}

}  // namespace ui

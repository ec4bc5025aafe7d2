#pragma once
// The chart's arithmetic, apart from its drawing: the history's hourly counts put into the bars of
// the last 24 hours (one an hour, up to this one) or the last 30 local days (up to today), and
// each bar's name and time as the chart says them. Plain C++; the time is passed in.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/time.h"
#include "history/record.h"

namespace ui {

struct Bars {
  std::vector<std::string> names;                     // under each bar; empty for a bar without one
  std::vector<std::string> when;                      // each bar's time, as its tooltip says it
  std::map<std::string, std::vector<int64_t>> counts;  // by kind, one count per bar
  std::vector<std::string> kinds;                     // the busiest first: the bottom of each stack
  int64_t most = 1;                                   // the tallest stack, at least 1
};

// counts: per UTC hour. Counts outside the span are left out.
Bars MakeBars(const std::vector<history::Count>& counts, base::Instant now, bool perDay);

}  // namespace ui

#pragma once
// The wording of the status area and the feed: short English sentences from the connection's
// status and the times of alerts. Pure functions; the current time is always passed in.
#include <string>

#include "base/time.h"
#include "client/link.h"

namespace ui {

std::string sentence(const std::string& text);
std::string clock(base::Instant t, base::Instant now);
std::string span(std::chrono::nanoseconds d);
std::string retryText(base::Instant retry, base::Instant now);
std::string statusText(const std::string& board, base::Instant now, const client::Status& s);
std::string detailText(bool muted, const std::string& problem);
// With several boards, the line beside the window's dot: "2 of 3 boards connected."
std::string boardsText(int connected, int total);
// The local midnight that began today, or the day that many calendar days before it.
base::Instant startOfDay(base::Instant now, int daysBack = 0);
// The next 08:00 in the computer's local time after now: "until tomorrow morning".
base::Instant nextMorning(base::Instant now);
// The same, for a mute that ends at `until` (zero: a mute without end): "Sounds muted until 14:30."
std::string detailText(bool muted, base::Instant until, base::Instant now, const std::string& problem);
// And in quiet hours that end at quietUntil ("07:00"; empty when it is not quiet time): "Quiet hours
// until 07:00: no sounds." A mute says more, and is said instead.
std::string detailText(bool muted, base::Instant until, const std::string& quietUntil, base::Instant now,
                       const std::string& problem);

}  // namespace ui

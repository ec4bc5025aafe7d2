#pragma once
// Instants as the board and the state file write them (RFC 3339), and the local-time pieces that
// everything shown to the sysop is made of.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant together with the zone offset it was written in, so a row read back shows the same
// moment the same way.
struct Time {
  Instant instant{};
  int offset = 0;  // seconds east of UTC
  bool operator==(const Time&) const = default;
};

// RFC 3339 date and time, with or without a fraction of a second; nothing else is accepted, nor a
// year outside 1678 to 2261.
std::optional<Time> parseRFC3339(std::string_view s);
// The fraction to at most nine digits without trailing zeros (none when zero), "Z" for UTC or a
// signed hours:minutes offset.
std::string formatRFC3339(const Time& t);

// Calendar pieces of an instant in the computer's local time zone.
struct Local {
  int year, month, day, hour, minute, second;
  int weekday;  // 0 Sunday .. 6 Saturday
  int offset;   // seconds east of UTC
};
Local local(Instant t);
// The same local time of day `days` calendar days before t: 24 hours a day but for the days the
// clocks change, which are an hour shorter or longer.
Instant daysBefore(Instant t, int days);
// The current instant, and the same with the local zone's offset.
Instant nowInstant();
Time now();

// In English, for the log and the files.
extern const char* const kMonths[12];    // "Jan".."Dec"
extern const char* const kWeekdays[7];   // "Sun".."Sat"
// The same in the sysop's language: month 1..12, weekday 0 Sunday .. 6 Saturday.
std::string monthName(int month);
std::string weekdayName(int weekday);

}  // namespace base

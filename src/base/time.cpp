/*
 * Turns RFC 3339 text into an instant plus a zone offset and back, and supplies the local calendar
 * pieces and names for displayed times. Parsing checks the fields before doing arithmetic on them
 * and reports failure as an empty optional. Instants count UTC nanoseconds, so the offset matters
 * only when a time is printed. Local values rest on localtime_r, through local, which daysBefore
 * and now also use.
 */
#include "base/time.h"

#include <charconv>
#include <ctime>

#include "base/i18n.h"
#include "base/text.h"

namespace base {

const char* const kMonths[12] = {NC_("month", "Jan"), NC_("month", "Feb"), NC_("month", "Mar"), NC_("month", "Apr"),
                                 NC_("month", "May"), NC_("month", "Jun"), NC_("month", "Jul"), NC_("month", "Aug"),
                                 NC_("month", "Sep"), NC_("month", "Oct"), NC_("month", "Nov"), NC_("month", "Dec")};
const char* const kWeekdays[7] = {NC_("weekday", "Sun"), NC_("weekday", "Mon"), NC_("weekday", "Tue"),
                                  NC_("weekday", "Wed"), NC_("weekday", "Thu"), NC_("weekday", "Fri"),
                                  NC_("weekday", "Sat")};

// Adding 11 before the remainder turns 1..12 into index 0..11 without going negative at 0: 1 gives
// 0, 12 gives 23 % 12 = 11.
std::string monthName(int month) { return txc("month", kMonths[(month + 11) % 12]); }
std::string weekdayName(int weekday) { return txc("weekday", kWeekdays[((weekday % 7) + 7) % 7]); }

namespace {

// Reads exactly n decimal digits starting at `at`. out is written only on success, and a field
// that would run past the end fails before any character is read.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<Time> parseRFC3339(std::string_view s) {
  using namespace std::chrono;
  int Y, M, D, h, m, sec;
  // The size test comes before the fixed indexes, which reach s[16]; 20 is the shortest full form,
  // 19 characters and a Z.
  if (!digits(s, 0, 4, Y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
      !digits(s, 8, 2, D) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  year_month_day ymd{year{Y}, month{static_cast<unsigned>(M)}, day{static_cast<unsigned>(D)}};
  if (!ymd.ok() || h > 23 || m > 59 || sec > 59) return std::nullopt;
  size_t i = 19;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Each digit weighs a tenth of the one before, so .25 adds 200'000'000 and then 50'000'000
      // ns. From the tenth digit on scale is 0: further digits are accepted but dropped.
      frac += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  auto wall = sys_days{ymd} + hours{h} + minutes{m} + seconds{sec};
  // Instants are kept in nanoseconds since 1970, which reach from 1677 to 2262.
  int64_t unix = wall.time_since_epoch().count() - offset;
  // Tested in whole seconds, before the conversion to nanoseconds below could overflow int64_t;
  // the bounds leave room for the fraction added there.
  if (unix <= -9'223'372'036 || unix >= 9'223'372'035) return std::nullopt;
  Time t;
  t.instant = Instant{wall.time_since_epoch() - seconds{offset}} + nanoseconds{frac};
  t.offset = offset;
  return t;
}

std::string formatRFC3339(const Time& t) {
  using namespace std::chrono;
  auto wall = t.instant + seconds{t.offset};
  // floor rather than a cast, so that before 1970 the day is still the earlier midnight and rest
  // is never negative.
  auto day = floor<days>(wall);
  year_month_day ymd{day};
  auto rest = wall - day;
  auto hh = duration_cast<hours>(rest);
  auto mm = duration_cast<minutes>(rest - hh);
  auto ss = duration_cast<seconds>(rest - hh - mm);
  int64_t ns = (rest - hh - mm - ss).count();
  int year = static_cast<int>(ymd.year());
  // Written by hand: the state file writes one for each of its rows at every save, and printf's
  // parsing of its format was most of that.
  std::string out;
  out.reserve(36);
  auto put = [&out](unsigned v, size_t width) {
    char d[10];
    auto n = static_cast<size_t>(std::to_chars(d, d + sizeof d, v).ptr - d);
    out.append(width > n ? width - n : 0, '0').append(d, n);
  };
  if (year >= 0 && year <= 9999)
    put(static_cast<unsigned>(year), 4);
  else
    out = format("%04d", year);
  out += '-';
  put(static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  put(static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  put(static_cast<unsigned>(hh.count()), 2);
  out += ':';
  put(static_cast<unsigned>(mm.count()), 2);
  out += ':';
  put(static_cast<unsigned>(ss.count()), 2);
  // Padding to nine digits keeps the place value: 5 ms is written 005000000 and ends as .005. ns
  // is not zero here, so the trimming stops at a digit.
  if (ns != 0) {
    out += '.';
    put(static_cast<unsigned>(ns), 9);
    while (out.back() == '0') out.pop_back();
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    int o = t.offset < 0 ? -t.offset : t.offset;
    out += t.offset < 0 ? '-' : '+';
    put(static_cast<unsigned>(o / 3600), 2);
    out += ':';
    put(static_cast<unsigned>((o % 3600) / 60), 2);
  }
  return out;
}

Local local(Instant t) {
  using namespace std::chrono;
  std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return Local{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
               tm.tm_wday, static_cast<int>(tm.tm_gmtoff)};
}

Instant daysBefore(Instant t, int days) {
  // The same time of day that many calendar days before, so a day the clocks change keeps its 23
  // or 25 hours: 24-hour days moved by the change of the zone's offset between the two. Not mktime:
  // it reads the zone's settings again on every call, freeing what other threads' localtime_r read.
  using namespace std::chrono;
  Instant guess = t - hours(24) * days;
  // With days = 1, t at noon with offset 7200 and guess at offset 3600, guess reads 11:00 local;
  // adding 3600 s makes it noon, 23 hours before t.
  return guess + seconds(local(t).offset - local(guess).offset);
}

Instant nowInstant() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

Time now() {
  Time t;
  t.instant = nowInstant();
  t.offset = local(t.instant).offset;
  return t;
}

}  // namespace base

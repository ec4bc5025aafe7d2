#include "ui/text.h"

#include <ctime>
#include <optional>

#include "base/i18n.h"
#include "base/text.h"

namespace ui {

using namespace std::chrono;

std::string sentence(const std::string& text) {
  std::string s(base::trim(text));
  if (s.empty() || s.back() == '.' || s.back() == '?') return s;
  return s + ".";
}

namespace {

std::string timeOfDay(const base::Local& l) { return base::format("%02d:%02d", l.hour, l.minute); }

std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

std::string clock(base::Instant t, base::Instant now) {
  auto lt = base::local(t), ln = base::local(now);
  if (lt.year == ln.year && lt.month == ln.month && lt.day == ln.day) return timeOfDay(lt);
  // TRANSLATORS: a weekday and a time of day: "Mon 14:30".
  if (now - t < hours(144) && t < now) return base::tfc("when", "%s %s", base::weekdayName(lt.weekday), timeOfDay(lt));
  // TRANSLATORS: a month, its day and a year: "Dec 15 2026".
  if (lt.year != ln.year) return base::tf("%s %d %d", base::monthName(lt.month), lt.day, lt.year);
  // TRANSLATORS: a month, its day and a time of day: "Dec 15 14:30".
  return base::tf("%s %d %s", base::monthName(lt.month), lt.day, timeOfDay(lt));
}

std::string span(nanoseconds d) {
  if (d < seconds(60)) return base::tx("less than a minute");
  if (d < hours(1)) return base::tf("%lld min", static_cast<long long>(duration_cast<minutes>(d).count()));
  if (d >= hours(24)) {
    long long n = duration_cast<hours>(d).count() / 24;
    return base::tfn("%lld day", "%lld days", static_cast<unsigned long>(n), n);
  }
  long long h = duration_cast<hours>(d).count();
  long long m = duration_cast<minutes>(d).count() - 60 * h;
  return m == 0 ? base::tf("%lld h", h) : base::tf("%lld h %lld min", h, m);
}

std::string retryText(base::Instant retry, base::Instant now) {
  if (retry == base::Instant{}) return "";
  if (retry - now < seconds(60)) return base::tx("Trying again in a moment.");
  return base::tf("Next try at %s.", timeOfDay(base::local(retry)));
}

namespace {

// A status with a reason and, where one is due, when the next try comes: one whole pattern for
// each of the three cases, so that a language words the sentence around all its parts. The
// patterns' arguments are the lead (none or one), the reason and the time of the next try. A
// reason that is empty leaves no gap.
template <class... Lead>
std::string withRetry(const char* bare, const char* soon, const char* at, const std::string& reason,
                      base::Instant retry, base::Instant now, const Lead&... lead) {
  std::string why = sentence(reason), out;
  if (retry == base::Instant{})
    out = base::tf(bare, lead..., why);
  else if (retry - now < seconds(60))
    out = base::tf(soon, lead..., why);
  else
    out = base::tf(at, lead..., why, timeOfDay(base::local(retry)));
  if (why.empty()) {
    if (auto gap = out.find("  "); gap != std::string::npos) out.erase(gap, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

}  // namespace

std::string statusText(const std::string& board, base::Instant now, const client::Status& s) {
  switch (s.State) {
    case client::NotSetUp:
      return base::tx("Not set up. Open Settings and give the monitor your board's address and a Sysop Monitor token.");
    case client::Connecting:
      if (s.Reason.empty()) return base::tf("Connecting to %s…", board);
      // TRANSLATORS: the first %s is why the last try failed, a whole sentence; the second a time of day.
      return withRetry(NF_("Reconnecting: %s"), NF_("Reconnecting: %s Trying again in a moment."),
                       NF_("Reconnecting: %s Next try at %s."), s.Reason, s.Retry, now);
    case client::Connected: {
      std::string name = s.Board.empty() ? board : s.Board;
      std::string since = clock(s.Since, now);
      if (s.Version.empty()) return base::tf("Connected to %s since %s.", name, since);
      return base::tf("Connected to %s (Sorvanta %s) since %s.", name, s.Version, since);
    }
    case client::Lost:
      // TRANSLATORS: the first %s is how long ("5 min"), the second why the last try failed (a whole
      // sentence), the third a time of day.
      return withRetry(NF_("Lost contact for %s: %s"), NF_("Lost contact for %s: %s Trying again in a moment."),
                       NF_("Lost contact for %s: %s Next try at %s."), s.Reason, s.Retry, now, span(now - s.Since));
    case client::Stopped: {
      const char* pattern = NF_("Not connecting: %s");
      return withRetry(pattern, pattern, pattern, s.Reason, base::Instant{}, now);
    }
  }
  return "";
}

std::string detailText(bool muted, const std::string& problem) {
  return join({muted ? base::tx("Sounds are muted.") : "", problem.empty() ? "" : sentence(problem)});
}

std::string boardsText(int connected, int total) {
  // TRANSLATORS: the line beside the window's dot with several boards; the plural follows the
  // number of boards (the second %d).
  return sentence(base::tfn("%d of %d board connected", "%d of %d boards connected", static_cast<unsigned long>(total),
                            connected, total));
}

std::string detailText(bool muted, base::Instant until, const std::string& quietUntil, base::Instant now,
                       const std::string& problem) {
  if (muted || quietUntil.empty()) return detailText(muted, until, now, problem);
  return join({base::tf("Quiet hours until %s: no sounds.", quietUntil), problem.empty() ? "" : sentence(problem)});
}

namespace {

// The local day's given hour, as the zone has it that day; none where mktime cannot say.
std::optional<base::Instant> localHour(const base::Local& day, int hour) {
  std::tm tm{};
  tm.tm_year = day.year - 1900;
  tm.tm_mon = day.month - 1;
  tm.tm_mday = day.day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;  // whatever the zone says for that day
  std::time_t t = std::mktime(&tm);
  if (t == -1) return std::nullopt;
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::from_time_t(t));
}

// The local day `days` calendar days after the given one (mktime carries the day into the month and
// year). Not "now + 24 hours": the night the clocks go forward is an hour short, so that would skip
// a day.
base::Local daysAfter(const base::Local& day, int days) {
  base::Local l = day;
  l.day += days;
  l.hour = l.minute = l.second = 0;
  std::tm tm{};
  tm.tm_year = l.year - 1900;
  tm.tm_mon = l.month - 1;
  tm.tm_mday = l.day;
  tm.tm_hour = 12;  // the middle of the day, far from any change of the clocks
  tm.tm_isdst = -1;
  if (std::mktime(&tm) != -1) {
    l.year = tm.tm_year + 1900;
    l.month = tm.tm_mon + 1;
    l.day = tm.tm_mday;
  }
  return l;
}

}  // namespace

base::Instant startOfDay(base::Instant now, int daysBack) {
  auto l = base::local(now);
  l.day -= daysBack;  // mktime takes the day out of the month's range back into the calendar
  if (auto midnight = localHour(l, 0)) return *midnight;
  if (daysBack > 0) return startOfDay(now, 0) - hours(24 * daysBack);
  return now - hours(l.hour) - std::chrono::minutes(l.minute) - std::chrono::seconds(l.second);
}

base::Instant nextMorning(base::Instant now) {
  auto today = base::local(now);
  for (int days = 0; days < 3; ++days)
    if (auto morning = localHour(daysAfter(today, days), 8); morning && *morning > now) return *morning;
  return now + hours(24);
}

std::string detailText(bool muted, base::Instant until, base::Instant now, const std::string& problem) {
  if (!muted || until == base::Instant{}) return detailText(muted, problem);
  auto lu = base::local(until), ln = base::local(now), tomorrow = daysAfter(ln, 1);
  std::string when = clock(until, now);
  if (lu.year == tomorrow.year && lu.month == tomorrow.month && lu.day == tomorrow.day && !(lu.day == ln.day))
    when = base::tf("tomorrow %s", timeOfDay(lu));
  return join({base::tf("Sounds muted until %s.", when), problem.empty() ? "" : sentence(problem)});
}

}  // namespace ui

#include "ui/text.h"

#include <ctime>
#include <optional>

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
  if (now - t < hours(144) && t < now) return std::string(base::kWeekdays[lt.weekday]) + " " + timeOfDay(lt);
  if (lt.year != ln.year) return base::format("%s %d %d", base::kMonths[lt.month - 1], lt.day, lt.year);
  return base::format("%s %d ", base::kMonths[lt.month - 1], lt.day) + timeOfDay(lt);
}

std::string span(nanoseconds d) {
  if (d < seconds(60)) return "less than a minute";
  if (d < hours(1)) return base::format("%lld min", static_cast<long long>(duration_cast<minutes>(d).count()));
  if (d >= hours(24)) {
    long long n = duration_cast<hours>(d).count() / 24;
    return n == 1 ? "1 day" : base::format("%lld days", n);
  }
  long long h = duration_cast<hours>(d).count();
  long long m = duration_cast<minutes>(d).count() - 60 * h;
  return m == 0 ? base::format("%lld h", h) : base::format("%lld h %lld min", h, m);
}

std::string retryText(base::Instant retry, base::Instant now) {
  if (retry == base::Instant{}) return "";
  if (retry - now < seconds(60)) return "Trying again in a moment.";
  return "Next try at " + timeOfDay(base::local(retry)) + ".";
}

std::string statusText(const std::string& board, base::Instant now, const client::Status& s) {
  switch (s.State) {
    case client::NotSetUp:
      return "Not set up. Open Settings and give the monitor your board's address and a Sysop Monitor token.";
    case client::Connecting:
      if (s.Reason.empty()) return "Connecting to " + board + "\u2026";
      return join({"Reconnecting:", sentence(s.Reason), retryText(s.Retry, now)});
    case client::Connected: {
      std::string name = s.Board.empty() ? board : s.Board;
      std::string version = s.Version.empty() ? "" : " (Sorvanta " + s.Version + ")";
      return "Connected to " + name + version + " since " + clock(s.Since, now) + ".";
    }
    case client::Lost:
      return join({"Lost contact for " + span(now - s.Since) + ":", sentence(s.Reason), retryText(s.Retry, now)});
    case client::Stopped:
      return join({"Not connecting:", sentence(s.Reason)});
  }
  return "";
}

std::string detailText(bool muted, const std::string& problem) {
  return join({muted ? "Sounds are muted." : "", problem.empty() ? "" : sentence(problem)});
}

std::string detailText(bool muted, base::Instant until, const std::string& quietUntil, base::Instant now,
                       const std::string& problem) {
  if (muted || quietUntil.empty()) return detailText(muted, until, now, problem);
  return join({"Quiet hours until " + quietUntil + ": no sounds.", problem.empty() ? "" : sentence(problem)});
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
    when = "tomorrow " + timeOfDay(lu);
  return join({"Sounds muted until " + when + ".", problem.empty() ? "" : sentence(problem)});
}

}  // namespace ui

/*
 * Answers from the settings, read afresh at each call, whether sounds and notifications are held
 * back, and times the end of a mute.
 */
#include "monitor/hush.h"

#include <algorithm>

namespace monitor {

std::string Hush::QuietUntil(base::Time now) const {
  if (!cfg_.Quiet) return {};
  // The wall clock from the offset that came with the time: no second look at the zone for every
  // alert.
  using namespace std::chrono;
  auto wall = now.instant + seconds(now.offset);
  // 21:30 UTC with offset 7200 gives 23:30, minute 1410.
  int minute = static_cast<int>(floor<minutes>(wall - floor<days>(wall)).count());
  return cfg_.Quiet->Holds(minute) ? cfg_.Quiet->To : std::string();
}

bool Hush::SoundsOff(base::Time now) const { return cfg_.Muted || !QuietUntil(now).empty(); }

bool Hush::NotificationsOff(base::Time now) const {
  return cfg_.Quiet && !cfg_.Quiet->Notify && !QuietUntil(now).empty();
}

base::Instant Hush::MutedUntil() const {
  if (cfg_.Muted && !cfg_.MutedUntil.empty())
    if (auto end = base::parseRFC3339(cfg_.MutedUntil)) return end->instant;
  // An end that does not parse counts as none: Arm sets no timer, yet SoundsOff still holds.
  return {};
}

void Hush::Arm(base::Time now, std::function<void(const std::string& until)> ended) {
  // Stopped before the early return, so a mute lifted or made endless leaves no old timer running.
  timer_.stop();
  auto end = MutedUntil();
  if (end == base::Instant{}) return;
  // A past end gives zero delay; the end's text is copied, as the settings may change before the
  // timer fires.
  timer_.start(std::max<std::chrono::nanoseconds>(end - now.instant, std::chrono::nanoseconds(0)),
               [ended = std::move(ended), until = cfg_.MutedUntil] { ended(until); });
}

}  // namespace monitor

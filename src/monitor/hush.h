#pragma once
// When the monitor keeps quiet: a mute without end or until a time, and the quiet hours, as the
// settings hold them; and the timer that ends a mute for a while.
#include <functional>
#include <string>

#include "base/time.h"
#include "base/timer.h"
#include "config/config.h"

namespace monitor {

class Hush {
 public:
  // settings: the hub's, which it changes and reads under its lock only; they outlive the hush.
  explicit Hush(const config::Config& settings) : cfg_(settings) {}

  // now: the local time with its zone's offset, as base::now gives it.
  // Muted, or in the quiet hours: no sound plays.
  bool SoundsOff(base::Time now) const;
  // In quiet hours that hide the notifications too.
  bool NotificationsOff(base::Time now) const;
  // In the quiet hours: when they end ("HH:MM"); else empty.
  std::string QuietUntil(base::Time now) const;
  // When a mute for a while ends; zero for none.
  base::Instant MutedUntil() const;

  // Sets the end of a mute for a while again from the settings (a mute without end, or none, has
  // none): `ended` runs on the timer's thread at that time, or at once when it has passed, with the
  // end as the settings held it. It takes the hub's lock and checks that the settings still say so.
  void Arm(base::Time now, std::function<void(const std::string& until)> ended);
  void Disarm() { timer_.stop(); }

 private:
  const config::Config& cfg_;
  base::OneShot timer_;
};

}  // namespace monitor

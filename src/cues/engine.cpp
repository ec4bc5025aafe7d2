/*
 * Turns alerts, the end of a catch-up and connection states into cues, at most one per call. Live
 * alerts are cued at once, while replayed ones are only tallied until CaughtUp spends the tally on
 * a single cue. Both paths, and changes of contact, end in cue(), where the setting, muting and
 * recently played sounds decide what is left.
 */
#include "cues/engine.h"

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"

namespace cues {

using namespace std::chrono_literals;

cues::Setting Engine::setting(const std::string& key) const { return Setting ? Setting(key) : Default(key); }

std::string Engine::label(const std::string& type) const {
  std::string l = Label ? Label(type) : "";
  return l.empty() ? type : l;
}

std::string Engine::board() const { return Board ? Board() : ""; }

// Muting and repetition take away only the sound: a setting with Notify on still gives a silent
// cue.
std::vector<Cue> Engine::cue(const std::string& key, std::string title, std::string body, base::Instant now) {
  cues::Setting s = setting(key);
  Cue c{key, s, s.On, s.Notify, std::move(title), std::move(body), {}};
  if (c.Play && Muted && Muted()) c.Play = false;
  if (c.Play) {
    auto window = Repeat > std::chrono::nanoseconds::zero() ? Repeat : std::chrono::nanoseconds(2s);
    // With a 2-second window, a sound played at 0 s is held back at 1.5 s and plays again at 2 s.
    // Held-back sounds are not recorded, so they never extend the window.
    std::erase_if(played_, [&](const playedSound& p) { return !(now - p.at < window); });
    if (std::any_of(played_.begin(), played_.end(), [&](const playedSound& p) { return p.sound.SameSound(s); }))
      c.Play = false;
    else
      played_.push_back({s, now});
  }
  if (!c.Play && !c.Notify) return {};
  return {std::move(c)};
}

std::vector<Cue> Engine::alertCue(const protocol::Alert& a, base::Instant now) {
  auto out = cue(a.Type, label(a.Type), a.Text, now);
  for (auto& c : out) c.Link = a.Link;
  return out;
}

std::vector<Cue> Engine::Alert(const protocol::Alert& a, bool replay, bool quiet, base::Instant now) {
  if (quiet) return {};
  if (!replay) return alertCue(a, now);
  cues::Setting s = setting(a.Type);
  // A kind with sound and notification both off stays out of the tally, so it cannot cause a
  // catch-up cue.
  if (!s.On && !s.Notify) return {};
  if (missed_++ == 0) firstMissed_ = a;
  auto it = std::find_if(missedKinds_.begin(), missedKinds_.end(), [&](const auto& c) { return c.first == a.Type; });
  if (it != missedKinds_.end())
    ++it->second;
  else if (missedKinds_.size() < kMaxMissedKinds)
    missedKinds_.emplace_back(a.Type, 1);
  else
    ++missedKinds_.back().second;  // a board with more kinds than anyone reads: the rest counted with the last
  return {};
}

std::vector<Cue> Engine::CaughtUp(base::Instant now) {
  // A single missed alert keeps its own kind's setting and its link; from two on, the "catch_up"
  // setting decides. summary() reads missedKinds_, so that is cleared only afterwards.
  size_t missed = std::exchange(missed_, 0);
  std::vector<Cue> out;
  if (missed == 1)
    out = alertCue(firstMissed_, now);
  else if (missed > 1)
    out = cue("catch_up", base::tfn("%zu alert while away", "%zu alerts while away", missed, missed), summary(), now);
  missedKinds_.clear();
  firstMissed_ = {};
  return out;
}

std::string Engine::summary() const {
  auto counts = missedKinds_;
  // Stable, so equal counts keep their order of first appearance: a 1, b 3, c 1 becomes b, a, c.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::string out;
  for (const auto& [type, n] : counts) {
    if (!out.empty()) out += ", ";
    // TRANSLATORS: one kind of alert and how many came, in a list of them.
    out += base::tf("%s: %d", label(type), n);
  }
  return out;
}

std::vector<Cue> Engine::Status(const client::Status& s, base::Instant now) {
  bool knownBefore = known_, inTouchBefore = inTouch_;
  switch (s.State) {
    case client::NotSetUp:
      // inTouch_ can stay as it is: without known_, the next Connected is silent and the next loss
      // is announced, whatever it holds.
      known_ = false;
      missed_ = 0;
      missedKinds_.clear();
      firstMissed_ = {};
      return {};
    case client::Connecting:
      return {};
    case client::Connected:
      inTouch_ = known_ = true;
      if (knownBefore && !inTouchBefore) {
        std::string b = board();
        return cue("contact_back",
                   b.empty() ? base::tx("Back in contact with the board") : base::tf("Back in contact with %s", b), "",
                   now);
      }
      return {};
    case client::Lost:
    case client::Stopped:
      inTouch_ = false;
      known_ = true;
      // A loss is announced even if there was no contact before it, but Lost followed by Stopped
      // gives one cue.
      if (knownBefore && !inTouchBefore) return {};
      std::string b = board();
      return cue("contact_lost", b.empty() ? base::tx("Lost contact with the board") : base::tf("Lost contact with %s", b),
                 s.Reason, now);
  }
  return {};
}

}  // namespace cues

#pragma once
// The cue engine: for every alert, catch-up and connection status, which sound to play and which
// notification to show, now. It keeps the monitor quiet where it should be: a sound is not repeated
// within a short window, and alerts missed while away are summed up in one cue.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "client/link.h"
#include "cues/setting.h"
#include "protocol/protocol.h"

namespace cues {

struct Cue {
  std::string Key;
  cues::Setting Sound;
  bool Play = false;
  bool Notify = false;
  std::string Title;
  std::string Body;
  std::string Link;  // the alert's link on the board, for a notification to open; empty for none
  bool operator==(const Cue&) const = default;
};

// Not safe for concurrent use; the functions are called from inside the engine's operations.
class Engine {
 public:
  std::function<cues::Setting(const std::string& key)> Setting;  // absent: Default
  std::function<std::string(const std::string& type)> Label;    // absent or empty: the key itself
  std::function<bool()> Muted;                                   // absent: never muted
  std::function<std::string()> Board;                            // absent or empty: "the board"
  std::chrono::nanoseconds Repeat{};                             // zero or less: 2 seconds

  std::vector<Cue> Alert(const protocol::Alert& a, bool replay, bool quiet, base::Instant now);
  std::vector<Cue> CaughtUp(base::Instant now);
  std::vector<Cue> Status(const client::Status& s, base::Instant now);

 private:
  struct playedSound {
    cues::Setting sound;
    base::Instant at;
  };
  cues::Setting setting(const std::string& key) const;
  std::string label(const std::string& type) const;
  std::string board() const;
  std::vector<Cue> alertCue(const protocol::Alert& a, base::Instant now);
  std::vector<Cue> cue(const std::string& key, std::string title, std::string body, base::Instant now);
  std::string summary() const;

  static constexpr size_t kMaxMissedKinds = 64;
  std::vector<playedSound> played_;
  // What was missed, kept as counts: a catch-up may be as long as the board makes it. The first
  // missed alert is kept whole, for a catch-up of one.
  std::vector<std::pair<std::string, int>> missedKinds_;  // in order of first appearance
  size_t missed_ = 0;
  protocol::Alert firstMissed_;
  bool inTouch_ = false;
  bool known_ = false;
};

}  // namespace cues

#pragma once
// One board the monitor follows: its settings, its place, its link and the status the link last
// gave, its own cue engine (the repeat window and the catch-up are each board's own) and the board
// errors it logged. It answers the link's events under the hub's lock, and tells the hub what
// follows through a Sink.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "client/link.h"
#include "config/config.h"
#include "cues/engine.h"

namespace monitor {

// Of two boards' states, the one a summary of them shows: lost (or stopped) over not set up over
// connecting over connected.
client::State Worse(client::State a, client::State b);

class Board {
 public:
  // What a board tells the hub, and the two things its cue engine asks. Every call comes from the
  // board's operations, with the hub's lock held: record or do what is asked and return, never
  // calling back into the board. `now` is the time of the event being answered, read once for it.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void StatusChanged(const Board& b) = 0;
    // A note of the board's own, for the feed and the history.
    virtual void Noted(const Board& b, const std::string& text, base::Time now) = 0;
    // An alert taken from the link; placeBefore: the board's place before it.
    virtual void Taken(const Board& b, const client::AlertEvent& e, const std::string& placeBefore, base::Time now) = 0;
    // The board's numbers went back: its rows so far are of other alerts than the same numbers now.
    virtual void WentBack(const Board& b) = 0;
    // What was noted (and taken outside a catch-up) is for the window now.
    virtual void Show() = 0;
    virtual void KindsChanged(const Board& b) = 0;
    virtual void Perform(const Board& b, const std::vector<cues::Cue>& cues, base::Time now) = 0;
    virtual void SaveSoon() = 0;
    // A line for the log about the board, board text in it escaped already.
    virtual void Log(const Board& b, const std::string& line) = 0;
    virtual cues::Setting Cue(const std::string& key) = 0;
    virtual bool SoundsOff(base::Time now) = 0;
  };

  // place: the one saved for this board, if any; its Board is set to the settings' address.
  Board(Sink& sink, size_t index, config::BoardSettings settings, config::Place place);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  size_t index() const { return index_; }
  const config::BoardSettings& settings() const { return settings_; }
  // place().Board is the address the link follows, normalised.
  const config::Place& place() const { return place_; }
  const client::Status& status() const { return status_; }
  // As the sysop named it, else its address.
  std::string name() const { return settings_.Name.empty() ? place_.Board : settings_.Name; }
  // The kinds it listed, else the built-in ones.
  const std::vector<protocol::AlertType>& kinds() const;
  // The label of a kind of its own or of the monitor's; empty for one it does not know.
  std::string Label(const std::string& type) const;

  // A new place in the settings' order, or new settings for the same address.
  void Update(size_t index, config::BoardSettings settings);
  // Starts the link from the board's place. o: the hub's options for every link, its Handler
  // bringing the events back to Handle under the hub's lock. The cue engine starts afresh.
  void Start(client::Options o);
  bool Running() const { return link_.joinable(); }
  // Hands over the running link (an empty thread for none), for the hub to ask to stop and join
  // without its lock: the link's last event may be waiting for that lock.
  std::jthread Stop() { return std::move(link_); }
  // Requests to the running link, taken under the hub's lock and asked without it.
  std::shared_ptr<client::Control> control() const { return control_; }

  void Handle(const client::Event& e, base::Time now);
  // Logs how often the last board error came again since it was logged, if it did.
  void FlushRepeats();

 private:
  void on(const client::StatusEvent& e, base::Time now);
  void on(const client::HelloEvent& e, base::Time now);
  void on(const client::GapEvent& e, base::Time now);
  void on(const client::AlertEvent& e, base::Time now);
  void on(const client::CaughtUpEvent& e, base::Time now);
  void on(const client::ErrorEvent& e, base::Time now);

  Sink& sink_;
  size_t index_;
  config::BoardSettings settings_;
  config::Place place_;
  client::Status status_;
  cues::Engine engine_;
  base::Time now_{};  // the time of the event the engine is answering, for its question of the hush
  std::string lastError_;  // the board error last logged, and how often it came again since
  long long errorRepeats_ = 0;
  const std::shared_ptr<client::Control> control_ = std::make_shared<client::Control>();
  std::jthread link_;  // the running board link, if any
};

}  // namespace monitor

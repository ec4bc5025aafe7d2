#pragma once
// The controller: the hub that joins the board link, the feed, the cue engine, the settings and
// state files and the user interface. It owns the settings, the place and the feed; the window,
// the sound player and the files are reached only through the three small interfaces below.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/timer.h"
#include "client/client.h"
#include "config/config.h"
#include "cues/engine.h"
#include "feed/feed.h"
#include "history/writer.h"

namespace monitor {

// What the window shows of the settings: the board it follows (its address, normalised), whether
// closing the window keeps the monitor in the tray, and the appearance.
struct SettingsView {
  std::string Board;
  bool KeepInTray = false;
  std::string Appearance;
  base::Instant MutedUntil{};  // when a mute for a while ends; zero for none
  std::optional<config::QuietHours> Quiet;
};

// Called with the controller's lock held: record the request and return at once, never calling
// back into the controller.
class UI {
 public:
  virtual ~UI() = default;
  virtual void FeedChanged(feed::Change change) = 0;  // the first one is a reset with the whole feed
  virtual void SettingsChanged(const SettingsView& shown) = 0;
  // link: the alert's link on the board, for the notification to open; empty for none.
  virtual void Notify(const std::string& title, const std::string& body, const std::string& link) = 0;
  virtual void Status(const client::Status& status, bool muted) = 0;
  virtual void TypesChanged(std::vector<protocol::AlertType> types) = 0;
};

class Player {
 public:
  virtual ~Player() = default;
  // Whether the sound can be loaded; may take time, called without the lock.
  virtual std::optional<base::Error> Check(const cues::Setting& s) = 0;
  // Queue the sound and return at once; called with the lock held.
  virtual void Play(const cues::Setting& s) = 0;
};

class Saver {
 public:
  virtual ~Saver() = default;
  virtual base::Status SaveConfig(const config::Config& c) = 0;
  virtual base::Status SaveState(const config::State& s) = 0;
};

// The settings directory's Store as a Saver.
class StoreSaver : public Saver {
 public:
  explicit StoreSaver(config::Store store) : store_(std::move(store)) {}
  base::Status SaveConfig(const config::Config& c) override { return store_.SaveConfig(c); }
  base::Status SaveState(const config::State& s) override { return store_.SaveState(s); }

 private:
  config::Store store_;
};

// The built-in kinds of alert, used while the board has listed none, and the monitor's own three.
const std::vector<protocol::AlertType>& defaultTypes();
const std::vector<protocol::AlertType>& monitorTypes();
// The board's list as the monitor keeps it: the first entry of each type, none without one, none
// that would stand in for the monitor's own three, and bounded in number and length.
std::vector<protocol::AlertType> boardTypes(std::vector<protocol::AlertType> listed);

class Controller {
 public:
  struct Options {
    config::Config Config;
    config::State State;
    std::string UserAgent;
    // The link's timings and trust; its board, token, place, handler and control are the
    // controller's own.
    client::Options Client;
    std::function<void(const std::string&)> Log;
    // Where every accepted alert and every note is kept for good; none: no history. The place
    // saved waits for it. It outlives the controller.
    history::Writer* History = nullptr;
    std::chrono::nanoseconds SaveDelay{std::chrono::seconds(2)};
    // How long a quit gives the history, from its start, the link's stop included.
    std::chrono::nanoseconds HistoryFinish{std::chrono::milliseconds(1500)};
    // After an immediate reconnect for the network's return, the next waits this long: a network
    // that comes and goes does not make the link dial at every change.
    std::chrono::nanoseconds NetworkSettle{std::chrono::seconds(5)};
  };
  // Starts nothing and calls no collaborator. The collaborators outlive the controller.
  static std::unique_ptr<Controller> New(Options o, Saver& saver, UI& ui, Player& player);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void Start();
  // Stops the board link, waits for it, and saves the place. Once.
  void Close();
  void Note(const std::string& text);
  std::vector<protocol::AlertType> Types();
  std::string Label(const std::string& type);

  // The computer is about to sleep: the link closes its connection and waits for the wake.
  void Sleeping();
  // The computer woke: the link connects at once (its connection may have died unnoticed), and the
  // end of a mute for a while, counted on a clock that stood still, is set again.
  void Woke();
  // The network came back: a link waiting to try again connects at once.
  void NetworkBack();

  // Settings operations.
  config::Config Config();
  std::string Board();
  bool Muted();
  // May wait for the board link to stop: never call it on the user-interface thread.
  // Gives the address as stored (normalised).
  base::Result<std::string> Apply(config::Config next);
  // A mute without end, or none; either ends a mute for a while.
  base::Status SetMuted(bool muted);
  // Mutes until the given time; the mute ends by itself then.
  base::Status MuteUntil(base::Time end);
  // No sounds in these hours (none: no quiet hours); notifications as they say.
  base::Status SetQuietHours(std::optional<config::QuietHours> quiet);
  base::Status SetCue(const std::string& key, const cues::Setting& s);
  base::Status SetKeepInTray(bool keep);
  base::Status SetAppearance(const std::string& appearance);
  // Whether the main window's chart is folded away; only kept, for the next start.
  base::Status SetChartFolded(bool folded);
  // How long the history keeps alerts and how many at most, brought into bounds; applied at once.
  base::Status SetHistoryLimits(int days, int64_t rows);
  // The history file's size at most, in MiB.
  base::Status SetHistorySize(int64_t megabytes);
  base::Status Test(const cues::Setting& s);
  base::Status CheckSound(const cues::Setting& s);

 private:
  friend struct ControllerProbe;  // tests hear of every alert taken (tests/support)
  Controller(Options o, Saver& saver, UI& ui, Player& player);
  void handle(const client::Event& e);
  // One per record of the link's events, under the lock.
  void onLocked(const client::StatusEvent& e, base::Time now);
  void onLocked(const client::HelloEvent& e, base::Time now);
  void onLocked(const client::GapEvent& e, base::Time now);
  void onLocked(const client::AlertEvent& e, base::Time now);
  void onLocked(const client::CaughtUpEvent& e, base::Time now);
  void onLocked(const client::ErrorEvent& e, base::Time now);
  void perform(const std::vector<cues::Cue>& cues);
  std::vector<protocol::AlertType> typesLocked() const;
  std::string labelLocked(const std::string& type) const;
  void startLocked();
  void stopClient();
  void saveSoonLocked();
  void saveLocked();
  void log(const std::string& line);
  void flushRepeatsLocked();
  void feedChangedLocked() { ui_.FeedChanged(feed_.TakeChange()); }
  // A note of the monitor's own, in the feed and the history.
  void noteLocked(const std::string& text, base::Time now);
  SettingsView settingsViewLocked() const;
  // Ends the mute at its end time, or at once when that has passed.
  void scheduleUnmuteLocked();
  bool quietNowLocked() const;
  // Changes the settings under the lock (edit may tell the window), then saves them without it.
  base::Status change(const std::function<void(config::Config&)>& edit);
  static base::Time nowLocal() { return base::now(); }

  Saver& store_;
  UI& ui_;
  Player& player_;
  std::mutex applyMu_;  // one Apply at a time, and Close waits for one under way
  std::mutex mu_;
  config::Config cfg_;
  config::State state_;
  const Options opt_;  // its Config and State moved into cfg_ and state_
  // Told of every alert taken from the link, in order, with the lock held (tests only).
  std::function<void(const protocol::Alert&)> accepted_;
  feed::Feed feed_;
  cues::Engine engine_;
  client::Status status_;
  std::jthread link_;  // the running board link, if any
  bool savePending_ = false;
  bool closed_ = false;
  std::string lastError_;  // the board error last logged, and how often it came again since
  long long errorRepeats_ = 0;
  // Requests to the running link; taken without mu_, since the link's events take it.
  const std::shared_ptr<client::Control> control_ = std::make_shared<client::Control>();
  std::chrono::steady_clock::time_point networkNudged_{};  // the last reconnect for the network
  base::OneShot muteTimer_;  // the end of a mute for a while
  base::OneShot saveTimer_;  // last: destroyed first, its thread joined with no lock held
};

}  // namespace monitor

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
#include "client/link.h"
#include "config/config.h"
#include "cues/engine.h"
#include "feed/feed.h"
#include "history/writer.h"

namespace monitor {

// One board as the window names it: its address (normalised) and its name for the sysop (the
// short name given in the settings, else the address).
struct BoardView {
  std::string Board;
  std::string Name;
  bool operator==(const BoardView&) const = default;
};

// What the window shows of the settings: the board it follows (its address, normalised), whether
// closing the window keeps the monitor in the tray, and the appearance.
struct SettingsView {
  std::string Board;
  bool KeepInTray = false;
  std::string Appearance;
  base::Instant MutedUntil{};  // when a mute for a while ends; zero for none
  std::optional<config::QuietHours> Quiet;
  // Every board in the settings' order, the first one first, when there are several; else empty.
  std::vector<BoardView> Boards{};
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

  // With several boards only. Status and Notify above still tell of the first board; these tell of
  // each board, by its place in the settings' order (0 is the first), with its name as the window
  // shows it.
  virtual void BoardStatus(size_t /*board*/, const std::string& /*name*/, const client::Status& /*status*/,
                           bool /*muted*/) {}
  // The title names the board already. By default through Notify, with the link only for the
  // first board: Notify opens a link on the first board.
  virtual void BoardNotify(size_t board, const std::string& title, const std::string& body, const std::string& link) {
    Notify(title, body, board == 0 ? link : std::string());
  }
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
  std::string Board();  // the first board's address
  bool Muted();
  // May wait for the board link to stop: never call it on the user-interface thread.
  // Takes the first board's address and token from next; gives the address as stored (normalised).
  base::Result<std::string> Apply(config::Config next);
  // Every board's address, token and name, the first one first; the same waits as Apply. A board
  // whose address and token stay keeps its link, and one whose address stays keeps its place.
  base::Result<std::string> SetBoards(std::vector<config::BoardSettings> boards);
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
  // One board the controller follows: its link and what is the board's own. Held by pointer, so
  // that its link's handler and its engine may hold on to it while the list changes.
  struct Link {
    size_t index = 0;  // its place in the settings' order
    config::BoardSettings settings;
    config::Place place;  // place.Board is the address the link follows, normalised
    client::Status status;
    cues::Engine engine;
    std::jthread link;  // the running board link, if any
    // Requests to the running link; taken without mu_, since the link's events take it.
    const std::shared_ptr<client::Control> control = std::make_shared<client::Control>();
    std::string lastError;  // the board error last logged, and how often it came again since
    long long errorRepeats = 0;
  };
  Controller(Options o, const config::State& saved, Saver& saver, UI& ui, Player& player);
  // With applyMu_ held: the boards as given, each link kept, started again or stopped.
  base::Result<std::string> applyLocked(std::vector<config::BoardSettings> given);
  std::unique_ptr<Link> makeLink(const config::BoardSettings& settings, std::vector<config::Place>& places);
  void handle(Link& b, const client::Event& e);
  // One per record of the link's events, under the lock.
  void onLocked(Link& b, const client::StatusEvent& e, base::Time now);
  void onLocked(Link& b, const client::HelloEvent& e, base::Time now);
  void onLocked(Link& b, const client::GapEvent& e, base::Time now);
  void onLocked(Link& b, const client::AlertEvent& e, base::Time now);
  void onLocked(Link& b, const client::CaughtUpEvent& e, base::Time now);
  void onLocked(Link& b, const client::ErrorEvent& e, base::Time now);
  void perform(const Link& b, const std::vector<cues::Cue>& cues);
  bool several() const { return boards_.size() > 1; }
  // The board's address on feed rows: only with several boards, so that one board's files stay
  // as they were.
  std::string rowBoard(const Link& b) const { return several() ? b.place.Board : std::string(); }
  std::string nameOf(const Link& b) const;
  void statusLocked(const Link& b);
  void allStatusLocked();
  std::vector<protocol::AlertType> typesLocked() const;
  std::string labelLocked(const Link& b, const std::string& type) const;
  void startLocked(Link& b);
  // Stops the links given (all without a list), without the lock, all at once.
  void stopLinks(std::optional<std::vector<Link*>> which = std::nullopt);
  std::vector<std::shared_ptr<client::Control>> controlsLocked() const;
  void saveSoonLocked();
  void saveLocked();
  void log(const std::string& line);
  void flushRepeatsLocked(Link& b);
  void feedChangedLocked() { ui_.FeedChanged(feed_.TakeChange()); }
  // A note of the monitor's own, in the feed and the history; of a board, or of none.
  void noteLocked(const std::string& text, base::Time now, const Link* b = nullptr);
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
  const Options opt_;  // its Config moved into cfg_, its State into the boards and the feed
  // Told of every alert taken from a link, in order, with the board's place in the settings and
  // the lock held (tests only).
  std::function<void(size_t, const protocol::Alert&)> accepted_;
  feed::Feed feed_;
  std::vector<std::unique_ptr<Link>> boards_;  // in the settings' order; never empty
  bool savePending_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point networkNudged_{};  // the last reconnect for the network
  base::OneShot muteTimer_;  // the end of a mute for a while
  base::OneShot saveTimer_;  // last: destroyed first, its thread joined with no lock held
};

}  // namespace monitor

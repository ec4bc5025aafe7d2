#pragma once
// The controller: the hub that joins the boards, the feed, the hush, the settings and state files,
// the history and the user interface, under one lock. It owns the settings, the boards and the
// feed; the window, the sound player and the files are reached only through the three small
// interfaces below.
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
#include "monitor/board.h"
#include "monitor/hush.h"
#include "monitor/kinds.h"

namespace monitor {

// One board as the window names it: its address (normalised) and its name for the sysop (the
// short name given in the settings, else the address).
struct BoardView {
  std::string Board;
  std::string Name;
  bool operator==(const BoardView&) const = default;
};

// What the window shows of the settings: the board of feed rows that name none (the first, its
// address normalised), whether closing the window keeps the monitor in the tray, and the appearance.
struct SettingsView {
  std::string Board;
  bool KeepInTray = false;
  std::string Appearance;
  base::Instant MutedUntil{};  // when a mute for a while ends; zero for none
  std::optional<config::QuietHours> Quiet;
  // Every board in the settings' order; one for a monitor of one board.
  std::vector<BoardView> Boards{};
};

// Called with the controller's lock held: record the request and return at once, never calling
// back into the controller. A board is told by its place in the settings' order (a monitor of one
// board has only 0), as SettingsView::Boards lists them.
class UI {
 public:
  virtual ~UI() = default;
  virtual void FeedChanged(feed::Change change) = 0;  // the first one is a reset with the whole feed
  virtual void SettingsChanged(const SettingsView& shown) = 0;
  // name: the board's as the window shows it.
  virtual void Status(size_t board, const std::string& name, const client::Status& status, bool muted) = 0;
  // link: the alert's link on the board, for the notification to open; empty for none. With
  // several boards the title begins with the board's name.
  virtual void Notify(size_t board, const std::string& title, const std::string& body, const std::string& link) = 0;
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

class Controller : private Board::Sink {
 public:
  struct Options {
    config::Config Config;
    config::State State;
    std::string UserAgent;
    // The links' timings and trust; their board, token, place, handler and control are each
    // board's own.
    client::Options Client;
    std::function<void(const std::string&)> Log;
    // Where every accepted alert and every note is kept for good; none: no history. The place
    // saved waits for it. It outlives the controller.
    history::Writer* History = nullptr;
    std::chrono::nanoseconds SaveDelay{std::chrono::seconds(2)};
    // How long a quit gives the history, from its start, the links' stop included.
    std::chrono::nanoseconds HistoryFinish{std::chrono::milliseconds(1500)};
    // After an immediate reconnect for the network's return, the next waits this long: a network
    // that comes and goes does not make the links dial at every change.
    std::chrono::nanoseconds NetworkSettle{std::chrono::seconds(5)};
  };
  // Starts nothing and calls no collaborator. The collaborators outlive the controller.
  static std::unique_ptr<Controller> New(Options o, Saver& saver, UI& ui, Player& player);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void Start();
  // Stops the board links, waits for them, and saves the places. Once.
  void Close();
  // A note of the monitor's own, of no board.
  void Note(const std::string& text);
  std::vector<protocol::AlertType> Types();

  // The computer is about to sleep: the links close their connections and wait for the wake.
  void Sleeping();
  // The computer woke: the links connect at once (a connection may have died unnoticed), and the
  // end of a mute for a while, counted on a clock that stood still, is set again.
  void Woke();
  // The network came back: a link waiting to try again connects at once.
  void NetworkBack();

  // Settings operations (settings.cpp).
  // A copy of the settings; its Boards hold one board at least, as the controller follows one.
  config::Config Config();
  bool Muted();
  // Every board's address, token and name, the first one first. May wait for board links to stop:
  // never call it on the user-interface thread. A board whose address and token stay keeps its
  // link, and one whose address stays keeps its place. Gives the first board's address as stored
  // (normalised).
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
  Controller(Options o, const config::State& saved, Saver& saver, UI& ui, Player& player);

  // Board::Sink, under the lock.
  void StatusChanged(const Board& b) override;
  void Noted(const Board& b, const std::string& text, base::Time now) override;
  void Taken(const Board& b, const client::AlertEvent& e, const std::string& placeBefore, base::Time now) override;
  void WentBack(const Board& b) override;
  void Show() override { ui_.FeedChanged(feed_.TakeChange()); }
  void KindsChanged(const Board& b) override;
  void Perform(const Board& b, const std::vector<cues::Cue>& cues, base::Time now) override;
  void SaveSoon() override;
  void Log(const Board& b, const std::string& line) override;
  cues::Setting Cue(const std::string& key) override { return cfg_.Cue(key); }
  bool SoundsOff(base::Time now) override { return hush_.SoundsOff(now); }

  Board::Sink& sink() { return *this; }
  // A link's event: the board answers it under the lock.
  void handle(Board& b, const client::Event& e);
  void startLocked(Board& b);
  // Stops the links of the boards given (all without a list), without the lock, all at once.
  void stopLinks(std::optional<std::vector<Board*>> which = std::nullopt);
  std::vector<std::shared_ptr<client::Control>> controlsLocked() const;
  bool several() const { return boards_.size() > 1; }
  // The board's address on feed rows: only with several boards, so that one board's files stay
  // as they were.
  std::string rowBoard(const Board& b) const { return several() ? b.place().Board : std::string(); }
  void allStatusLocked();
  std::vector<protocol::AlertType> typesLocked() const;
  void saveLocked();
  void log(const std::string& line);
  SettingsView settingsViewLocked() const;
  // Ends the mute for a while at its end time, or at once when that has passed.
  void scheduleUnmuteLocked();

  // Settings operations (settings.cpp).
  // With applyMu_ held: the boards as given, each link kept, started again or stopped.
  base::Result<std::string> applyLocked(std::vector<config::BoardSettings> given);
  // Changes the settings under the lock (edit may tell the window), then saves them without it.
  base::Status change(const std::function<void(config::Config&)>& edit);
  static base::Time nowLocal() { return base::now(); }

  Saver& store_;
  UI& ui_;
  Player& player_;
  std::mutex applyMu_;  // one SetBoards at a time, and Close waits for one under way
  std::mutex mu_;
  config::Config cfg_;
  const Options opt_;  // its Config moved into cfg_, its State into the boards and the feed
  // Told of every alert taken from a link, in order, with the board's place in the settings and
  // the lock held (tests only).
  std::function<void(size_t, const protocol::Alert&)> accepted_;
  feed::Feed feed_;
  // In the settings' order; never empty. Held by pointer: a link's handler holds on to its board
  // while the list changes.
  std::vector<std::unique_ptr<Board>> boards_;
  bool savePending_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point networkNudged_{};  // the last reconnect for the network
  Hush hush_{cfg_};          // its timer's thread joined before the boards and the settings go
  base::OneShot saveTimer_;  // last: destroyed first, with no lock held, since it waits for a save under way
};

}  // namespace monitor

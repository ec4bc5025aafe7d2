#pragma once
// The controller's user interface. Every call from the controller or the sound player only records
// its request and returns; the user-interface thread hands it on as a signal, for the window, the
// pane and the tray to show. Requests that come while the thread has not yet taken the last ones
// join them, and it takes them all, in order, at one wake. Feed changes that come faster than a
// screen shows them are merged and handed on at the pace of ui/feedpace.h. The status line is worded
// here, from the link's state, the settings shown and the player's problem.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/controller.h"
#include "ui/feedpace.h"

namespace ui {

// One board's line in the window and the tray's tooltip, with several boards.
struct BoardLine {
  QString name, line;
  client::State state;
  bool operator==(const BoardLine&) const = default;
};

// A board whose certificate its last attempt refused, offered for the sysop to trust: its place in
// the settings' order, its address, its name as the window shows it (empty with one board) and the
// certificate of that very handshake.
struct Offer {
  size_t index = 0;
  std::string board;
  QString name;
  client::Certificate certificate;
  bool operator==(const Offer&) const = default;
};

class Bridge : public QObject, public monitor::UI {
  Q_OBJECT
 public:
  // appearance: the one applied at the start.
  explicit Bridge(std::string appearance);

  // monitor::UI, from any thread.
  void FeedChanged(feed::Change change) override;
  void SettingsChanged(const monitor::SettingsView& shown) override;
  void Status(size_t board, const std::string& name, const client::Status& status, bool muted) override;
  void Notify(size_t board, const std::string& title, const std::string& body, const std::string& link) override;
  void TypesChanged(std::vector<protocol::AlertType> types) override;
  // The sound player's problems, from its thread; empty when cleared.
  void SoundProblem(const std::string& problem);

  // Words the status again: the elapsed times and the quiet hours move on.
  void refreshStatus();
  // While the notifier only counts notifications (a burst's summary waits for its next update),
  // they wait here instead of waking this thread one by one; false hands on those held, in order.
  // On this thread.
  void holdNotifications(bool hold);
  // While no window shows the feed it is brought up to date seldom, and at once when one shows it.
  // On this thread.
  void feedUnseen(bool unseen);
  const monitor::SettingsView& settings() const { return view_; }
  const std::vector<Offer>& offers() const { return offers_; }

 signals:
  void feedChanged(const feed::Change& change);
  // With several boards, state is the worst of theirs and line says how many are connected.
  void statusChanged(const QString& line, const QString& detail, client::State state, bool muted);
  // Every board's line, with several boards; empty with one.
  void boardsChanged(const std::vector<ui::BoardLine>& lines);
  // page: the alert's page on the board, for the notification to open; empty for none. board: with
  // several boards, the name the title begins with ("main: Web visit"); empty with one.
  void notified(const QString& title, const QString& body, const QString& page, const QString& board);
  void typesChanged(const std::vector<protocol::AlertType>& types);
  void settingsChanged(const monitor::SettingsView& shown);
  void appearanceChanged(const std::string& appearance);
  // The boards whose certificate may be trusted, when that changes.
  void offersChanged(const std::vector<ui::Offer>& offers);

 private:
  // notification: held while holdNotifications says so.
  void post(std::function<void()> f, bool notification = false);
  void runPosted();
  void showFeedSoon();
  void showFeed();
  // The board's address; empty for one the settings no longer hold.
  std::string address(size_t board) const;

  QTimer frame_;
  bool unseen_ = false;
  bool muted_ = false;
  std::string problem_;
  monitor::SettingsView view_;
  // By the board's place in view_.Boards; one before the settings are known.
  std::vector<client::Status> boards_{1};
  std::vector<Offer> offers_;
  // view_.Boards' addresses normalised once, for the pages of their notifications; none for one
  // that is not an address.
  std::vector<std::optional<protocol::BoardAddress>> addresses_;

  std::mutex postMu_;  // a leaf: taken from any thread and from this one, never while waiting
  std::deque<std::function<void()>> posted_;  // in the order asked
  bool woken_ = false;  // a wake of this thread is on its way, or taking them
  bool holding_ = false;
  std::vector<std::function<void()>> held_;  // notifications, in the order asked

  std::mutex feedMu_;  // a leaf: taken from the controller's calls and from this thread
  std::optional<feed::Change> pending_;
  bool feedPosted_ = false;
  FeedPace pace_;
};

}  // namespace ui

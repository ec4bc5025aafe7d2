#pragma once
// The monitor on the desktop: the controller's user interface, joining the main window, the tray
// and the notifications. Every call from the controller or the player only records its request
// and returns; the user-interface thread shows it. Feed changes that come faster than a screen
// shows them are merged and shown at most once a frame.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "history/export.h"
#include "history/reader.h"
#include "monitor/monitor.h"

class QApplication;
class QListView;
class QMenu;
class QProgressDialog;
class QTimer;

namespace ui {

class MainWindow;
class Notifier;
class SettingsWindow;
class SystemWatch;
class Tray;

class Desktop : public QObject, public monitor::UI {
 public:
  Desktop(QApplication& app, std::string version, std::string configDir, const std::string& appearance);
  ~Desktop() override;

  void Attach(monitor::Controller* ctl);
  void Show();
  // Shows the window unless started in the tray and there is one. With no tray yet, the window
  // shows and goes to the tray when one comes.
  void ShowAtStart(bool inTray);
  void openSettings();
  // Closes the settings window and waits for a "Save and connect" under way; before the
  // controller goes.
  void closeSettings();

  // monitor::UI, from any thread.
  void FeedChanged(feed::Change change) override;
  void SettingsChanged(const monitor::Shown& shown) override;
  void Notify(const std::string& title, const std::string& body, const std::string& link) override;
  void Status(const client::Status& status, bool muted) override;
  void TypesChanged(std::vector<protocol::AlertType> types) override;
  // The sound player's problems, from its thread; empty when cleared.
  void SoundProblem(const std::string& problem);

  // Writes the current search's rows (the board's whole history when none) to a CSV file, with a
  // progress dialog when it takes more than half a second.
  void exportTo(const QString& path);
  // Asks the history for the chart's counts now (the window does so at most once a minute).
  void refreshChart();
  // How the last export ended: empty while one runs or before any, "done", or its sentence.
  QString exportResult() const { return exportResult_; }

  // What the user-interface thread shows, for tests and screenshots.
  MainWindow* mainWindow() const { return win_.get(); }
  Notifier& notifier() const { return *notifier_; }
  QString statusLine() const;
  QString detailLine() const;  // empty while hidden
  bool emptyShown() const;
  QString muteText() const;
  bool trayMuteChecked() const;
  bool hasTray() const { return tray_ != nullptr; }
  QMenu* trayMenu() const;
  SystemWatch* systemWatch() const { return watch_; }
  QListView* list() const;
  SettingsWindow* settings() const;
  std::string label(const std::string& type) const;  // the kind column's text
  const feed::Entry& entryAt(int row) const;
  int rows() const;

 private:
  void post(std::function<void()> f);
  void makeTray();
  void refreshStatus();
  void showFeedSoon();
  void showFeed();
  void flipMute();
  // The ways to mute for a while, added to a menu; and "Until I unmute", where nothing beside it does that.
  void addMuteChoices(QMenu* menu, bool untilUnmuted);
  void search(const QString& words, const QString& kind, int days);
  void askPage(bool next);
  void chooseExport();

  QApplication& app_;
  std::string version_, configDir_;
  monitor::Controller* ctl_ = nullptr;
  std::unique_ptr<MainWindow> win_;
  Tray* tray_ = nullptr;
  bool inTrayWhenItComes_ = false;
  Notifier* notifier_ = nullptr;
  QPointer<SettingsWindow> settings_;
  QTimer* minute_ = nullptr;
  SystemWatch* watch_ = nullptr;
  QTimer* frame_ = nullptr;
  client::Status status_;
  bool muted_ = false;
  std::string problem_;
  monitor::Shown shown_;

  // The history's questions, on a thread of its own.
  std::unique_ptr<history::Reader> reader_;
  history::Query query_;
  uint64_t searchGen_ = 0;  // answers to an older search are dropped
  int64_t lastSeq_ = 0;     // the last row shown of the search: the next page starts below it
  std::map<std::string, std::string> labels_;
  std::chrono::steady_clock::time_point chartAsked_{};
  bool feedMoved_ = true;  // since the chart was last asked for
  QPointer<QProgressDialog> exporting_;
  std::shared_ptr<std::atomic<bool>> cancelExport_;
  QString exportResult_;

  std::mutex feedMu_;  // a leaf: taken from the controller's calls and from this thread
  std::optional<feed::Change> pending_;
  bool feedPosted_ = false;
  std::chrono::steady_clock::time_point feedShown_{};
};

}  // namespace ui

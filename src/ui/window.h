#pragma once
// The main window: one sentence saying whether the monitor hears the board, the feed, a mute
// button, the settings, and the tray menu. It is the controller's user interface: every call from
// the controller or the player only posts its request to the user-interface thread and returns.
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "ui/burst.h"

class QApplication;
class QLabel;
class QListView;
class QMainWindow;
class QMenu;
class QAction;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace ui {

// A row of fixed columns and one flexible one, with the theme's padding between them.
struct Columns {
  std::vector<float> widths;  // the flexible column's entry is ignored
  int flex;
  float minWidth(float padding) const;
  // Left edge and width of each column in a row of the given width.
  std::vector<std::pair<float, float>> layout(float width, float padding) const;
};

class FeedModel;
class SettingsWindow;

class Window : public QObject, public monitor::UI {
 public:
  Window(QApplication& app, std::string version, std::string configDir, const std::string& appearance);
  ~Window() override;

  void Attach(monitor::Controller* ctl);
  void Show();
  void openSettings();
  // Closes the settings window and waits for a "Save and connect" under way; before the
  // controller goes.
  void closeSettings();

  // monitor::UI, from any thread.
  void FeedChanged(feed::Rows rows) override;
  void Notify(const std::string& title, const std::string& body) override;
  void Status(const client::Status& status, bool muted) override;
  void TypesChanged(std::vector<protocol::AlertType> types) override;
  // The sound player's problems, from its thread; empty when cleared.
  void SoundProblem(const std::string& problem);

  // The clock that paces notifications in a burst; tests replace it.
  std::function<Burst::Clock::time_point()> burstClock = [] { return Burst::Clock::now(); };

  // What the user-interface thread shows, for tests and screenshots.
  QMainWindow* mainWindow() const { return win_; }
  QString statusLine() const;
  QString detailLine() const;  // empty while hidden
  bool emptyShown() const;
  QString muteText() const;
  bool trayMuteChecked() const;
  bool hasTray() const { return desk_ != nullptr; }
  QMenu* trayMenu() const { return trayMenu_.get(); }
  QListView* list() const { return list_; }
  SettingsWindow* settings() const;
  QApplication& app() const { return app_; }
  const std::string& version() const { return version_; }
  const std::string& configDir() const { return configDir_; }
  monitor::Controller* controller() const { return ctl_; }
  std::string label(const std::string& type) const;  // the kind column's text
  const feed::Entry& entryAt(int row) const { return *entries_[static_cast<size_t>(row)]; }
  int rows() const { return static_cast<int>(entries_.size()); }

 private:
  void post(std::function<void()> f);
  void refreshStatus();
  void refreshList();
  void select(int row);
  void flipMute();
  void notifyNow(const QString& title, const QString& body);
  void notifyPaced(const QString& title, const QString& body);
  void trayMessage(const QString& title, const QString& body);
  QString notificationBody(QString body) const;
  void sendSummary();
  void askCapabilities();
  bool closeRule();

  QApplication& app_;
  std::string version_, configDir_;
  monitor::Controller* ctl_ = nullptr;
  QMainWindow* win_ = nullptr;
  QSystemTrayIcon* desk_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* detailLine_ = nullptr;
  QPushButton* muteButton_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* empty_ = nullptr;
  std::unique_ptr<QMenu> trayMenu_;
  QAction* trayMute_ = nullptr;
  QTimer* refresh_ = nullptr;
  std::unique_ptr<FeedModel> model_;
  feed::Rows entries_;
  std::map<std::string, std::string> labels_;
  client::Status status_;
  client::State shownState_ = client::NotSetUp;  // the state the icons show
  long long paintedMinute_ = 0;
  bool shownMuted_ = false;
  bool muted_ = false;
  std::string problem_;
  QPointer<SettingsWindow> settings_;
  QString appIconPath_;
  bool bodyMarkup_ = true;  // until the notification service says otherwise: escaping is the safe guess
  bool actions_ = false;    // the notification service offers actions
  Burst burst_;
  QTimer* summaryTimer_ = nullptr;
  unsigned summaryID_ = 0;     // the summary's notification, replaced in place while a burst lasts
  bool summaryAsked_ = false;  // a summary is on its way to the service, its ID not yet known
  bool summaryAgain_ = false;  // and it changed meanwhile
  QObject* actionListener_ = nullptr;
  friend class FeedModel;
  friend class SettingsWindow;
};

}  // namespace ui

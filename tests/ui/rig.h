#pragma once
// What the window's tests share: the desktop put together as the program does it (a real
// controller, the history, a Store in a temporary directory, a player that only records), links
// caught instead of opened, waiting for the event loop, and screenshots in build/screenshots/.
#include <QApplication>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "history/browser.h"
#include "history/writer.h"
#include "monitor/controller.h"
#include "support/desktop.h"
#include "support/recorders.h"
#include "support/tempdir.h"
#include "ui/bridge.h"
#include "ui/desktop.h"
#include "ui/historypane.h"
#include "ui/integration.h"
#include "ui/mainwindow.h"
#include "ui/tray.h"

// Links the window opens land here instead of in a browser, while it lives.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  OpenedLinks() { QDesktopServicesHandler(true); }
  ~OpenedLinks() override { QDesktopServicesHandler(false); }
  QStringList urls;
 public slots:
  void open(const QUrl& u) { urls << u.toString(); }

 private:
  void QDesktopServicesHandler(bool on);
};

namespace uitest {

using namespace std::chrono_literals;

inline QApplication* app() { return static_cast<QApplication*>(QCoreApplication::instance()); }

inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

void screenshot(QWidget* w, const std::string& name);

// Closes the window: true when that quit (the loop ended with 0), false when it only hid it.
bool closeQuits(QWidget* w, bool expectQuit);

struct Desk {
  testsupport::TempDir dir;
  config::Store store{dir.path()};
  monitor::StoreSaver saver{store};
  testsupport::Calls calls;
  testsupport::RecordingPlayer player{calls};
  std::optional<history::Writer> history;  // outlives the controller that writes to it
  history::Browser browser{dir / "history.db"};
  ui::Bridge bridge{""};
  std::unique_ptr<monitor::Controller> ctl;
  std::unique_ptr<ui::Desktop> desktop;

  // A short lost limit only for the test that loses the board: with it, a slow first connection
  // would be declared lost, with notes and notifications the other tests do not expect.
  explicit Desk(const std::string& board, bool keepInTray = true, bool keepHistory = false,
                std::chrono::milliseconds lostAfter = 30s)
      : Desk(std::vector<config::BoardSettings>{{board, "demo-token", ""}}, keepInTray, keepHistory, lostAfter) {}
  // Several boards, the first one first; state: the places and feed saved by a run before.
  explicit Desk(const std::vector<config::BoardSettings>& boards, bool keepInTray = true, bool keepHistory = false,
                std::chrono::milliseconds lostAfter = 30s, config::State state = {});
  ~Desk() {
    if (history) history->OnWritten({});  // the window goes first
    ctl->Close();
  }

  ui::MainWindow& win() const { return desktop->window(); }
  ui::HistoryPane& pane() const { return ui::DesktopProbe::pane(*desktop); }
  ui::DesktopIntegration& integration() const { return ui::DesktopProbe::integration(*desktop); }
  ui::SettingsWindow* settings() const { return ui::DesktopProbe::settings(*desktop); }
  // The live feed's rows.
  int rows() const { return win().feed().size(); }
  const feed::Entry& entryAt(int row) const { return win().feed().entry(row); }
  bool trayMuteChecked() const { return integration().tray() && integration().tray()->muteChecked(); }
};

}  // namespace uitest

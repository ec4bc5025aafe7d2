#pragma once
// The monitor on the desktop, put together: the main window with its history pane, the tray and
// notifications, and the settings window, wired to the bridge that the controller talks to and to
// the controller for what the sysop asks. It builds and joins; each part does its own job.
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <thread>

#include "history/browser.h"
#include "monitor/controller.h"

class QApplication;

namespace ui {

class Bridge;
class DesktopIntegration;
class HistoryPane;
class MainWindow;
class SettingsWindow;
class TrustDialog;
struct Offer;

class Desktop : public QObject {
 public:
  // bridge: the controller's user interface, made before the controller; browser: the history
  // the pane asks. All three outlive this.
  Desktop(QApplication& app, Bridge& bridge, monitor::Controller& ctl, history::Browser& browser,
          std::string version, std::string configDir);
  ~Desktop() override;

  void Show();
  // Shows the window unless started in the tray and there is one.
  void ShowAtStart(bool inTray);
  void openSettings();
  // Closes the settings window and waits for a "Save and connect" under way; before the
  // controller goes.
  void closeSettings();
  MainWindow& window() const { return *win_; }
  // From any thread: the history wrote rows (a search on show takes those that match).
  void historyWritten();
  // Shows the board's certificate for the sysop to compare, and trusts it when asked.
  void askTrust(const Offer& offer);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct DesktopProbe;  // tests reach the parts (tests/support/desktop.h)
  void wireBridge();

  QApplication& app_;
  Bridge& bridge_;
  monitor::Controller& ctl_;
  std::string version_, configDir_;
  HistoryPane* pane_;
  std::unique_ptr<MainWindow> win_;
  DesktopIntegration* integration_;
  QPointer<SettingsWindow> settings_;
  QPointer<TrustDialog> trustDialog_;
  std::jthread trusting_;  // the change a trust makes: the controller may wait for the link
};

}  // namespace ui

#pragma once
// The monitor's place on the desktop beside its window: the tray's dot and menu (one that comes
// after the start included), the notifications, the ways to mute, and the computer's sleep, wake
// and network, which it tells the controller. It shows the state it is given and asks the
// controller for what the sysop chose.
#include <QObject>
#include <QStringList>
#include <chrono>

#include "client/link.h"
#include "monitor/controller.h"
#include "ui/bridge.h"

class QMenu;

namespace ui {

class MainWindow;
class Notifier;
class SystemWatch;
class Tray;

class DesktopIntegration : public QObject {
  Q_OBJECT
 public:
  DesktopIntegration(MainWindow& win, monitor::Controller& ctl, QObject* parent);

  // Shows the window unless started in the tray and there is one. With no tray yet, the window
  // shows and goes to the tray when one comes.
  void showAtStart(bool inTray);
  void showWindow();
  void setStatus(client::State state, bool muted);
  // Each board's line for the tray's tooltip, with several boards; empty with one.
  void setBoardLines(const std::vector<BoardLine>& lines);
  // Whether closing the window keeps the monitor in the tray: only where there is a tray.
  void setKeepInTray(bool keep);
  // page: the alert's page, for the notification to open; empty for none.
  void notify(const QString& title, const QString& body, const QString& page, const QString& board);
  // On the window's regular tick: a sleep nobody announced is seen from the clocks.
  void tick();

  bool hasTray() const { return tray_ != nullptr; }
  Tray* tray() const { return tray_; }
  Notifier& notifier() const { return *notifier_; }
  SystemWatch& systemWatch() const { return *watch_; }

 signals:
  void settingsRequested();
  // The computer woke: the elapsed times and the quiet hours moved on while asleep.
  void woke();

 private:
  void makeTray();
  void watchSystem();
  void flipMute();
  void muteFor(std::chrono::minutes d);
  void muteUntil(base::Instant end);
  // The ways to mute for a while, added to a menu; and "Until I unmute", where nothing beside it does that.
  void addMuteChoices(QMenu* menu, bool untilUnmuted);

  MainWindow& win_;
  monitor::Controller& ctl_;
  Tray* tray_ = nullptr;
  Notifier* notifier_;
  SystemWatch* watch_;
  bool inTrayWhenItComes_ = false;
  bool keepInTray_ = false;
  client::State state_ = client::NotSetUp;
  bool muted_ = false;
  QStringList boardLines_;
};

}  // namespace ui

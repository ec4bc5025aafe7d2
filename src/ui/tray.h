#pragma once
// The tray icon and its menu, where the desktop has a tray: the state's dot, Show, Mute, Settings
// and Quit, and the tray's own messages where no notification service answers.
#include <QObject>
#include <memory>

#include "client/client.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ui {

class Tray : public QObject {
  Q_OBJECT
 public:
  explicit Tray(QObject* parent);
  ~Tray() override;

  void setState(client::State s);
  void setMuted(bool muted);
  void message(const QString& title, const QString& body);

  QMenu* menu() const { return menu_.get(); }
  // The "Mute sounds" submenu, for the desktop to fill; its first item, "Unmute", is there while
  // the sounds are muted.
  QMenu* muteMenu() const { return muteMenu_; }
  bool muteChecked() const;

 signals:
  void showRequested();
  void unmuteRequested();
  void settingsRequested();

 private:
  QSystemTrayIcon* icon_;
  std::unique_ptr<QMenu> menu_;  // a menu takes only a widget as parent
  QMenu* muteMenu_;              // a child of menu_
  QAction* unmute_;
  int shownState_ = -1;
};

}  // namespace ui

#pragma once
// The tray icon and its menu, where the desktop has a tray: the state's dot, Show, Mute, Settings
// and Quit, and the tray's own messages where no notification service answers.
#include <QObject>
#include <QStringList>
#include <memory>

#include "client/link.h"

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
  // The name, and under it a line for each board when there are several (none: the name alone).
  void setBoardLines(const QStringList& lines);
  QString toolTip() const;
  void message(const QString& title, const QString& body);

  QMenu* menu() const { return menu_.get(); }
  // The "Mute for…" submenu beside the "Mute sounds" check, for the desktop to fill.
  QMenu* muteMenu() const { return muteMenu_; }
  bool muteChecked() const;
  client::State state() const { return static_cast<client::State>(shownState_); }
  QAction* muteItem() const { return mute_; }

 signals:
  void showRequested();
  // "Mute sounds" was chosen: flip the mute, as the window's button does. Its check mark follows
  // setMuted only.
  void muteFlipRequested();
  void settingsRequested();

 private:
  QSystemTrayIcon* icon_;
  std::unique_ptr<QMenu> menu_;  // a menu takes only a widget as parent
  QAction* mute_;
  QMenu* muteMenu_;  // a child of menu_
  int shownState_ = -1;
};

}  // namespace ui

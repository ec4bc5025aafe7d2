#pragma once
// The main window: one sentence saying whether the monitor hears the board, a detail line, the mute
// and settings buttons, and the feed. It shows what it is given and says what the user asked for;
// it knows nothing of the controller.
#include <QMainWindow>
#include <string>

#include "client/client.h"
#include "ui/feedmodel.h"

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;

namespace ui {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();

  FeedModel& feed() { return *model_; }
  void setFeed(const feed::Change& change);
  void setStatus(const QString& line, const QString& detail, client::State state, bool muted);
  // The board whose pages the rows open, and whether closing hides the window to the tray.
  void setBoard(const std::string& board) { board_ = board; }
  void setKeepInTray(bool keep) { keepInTray_ = keep; }
  // The mute button's menu: mute for a while.
  void setMuteMenu(QMenu* menu);
  // Row times show minutes: repaints the rows when a new minute has begun since the last time.
  void minutePassed();

  QString statusLine() const;
  QString detailLine() const;  // empty while hidden
  bool emptyShown() const;
  QString muteText() const;
  QListView* list() const { return list_; }

 signals:
  void muteClicked();
  void settingsClicked();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void open(int row);

  FeedModel* model_;
  QLabel* statusIcon_;
  QLabel* statusLine_;
  QLabel* detailLine_;
  QToolButton* mute_;
  QListView* list_;
  QLabel* empty_;
  std::string board_;
  bool keepInTray_ = false;
  client::State shownState_ = static_cast<client::State>(-1);  // what the icon shows
  int shownMuted_ = -1;
  long long paintedMinute_ = 0;
};

}  // namespace ui

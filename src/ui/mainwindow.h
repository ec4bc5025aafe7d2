#pragma once
// The main window: one sentence saying whether the monitor hears the board, a detail line, the mute
// and settings buttons, and below them the history pane, which holds the feed. It shows what it
// is given and says what the user asked for; it knows nothing of the controller or the history.
#include <QMainWindow>
#include <string>

#include "client/link.h"
#include "ui/bridge.h"
#include "ui/feedmodel.h"

class QLabel;
class QLayout;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;

namespace ui {

class BoardLines;
class FeedList;
class HistoryPane;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // live: the feed, which the pane shows while no search is.
  MainWindow(HistoryPane* pane, FeedList* live);

  FeedModel& feed();
  void setFeed(const feed::Change& change);
  void setStatus(const QString& line, const QString& detail, client::State state, bool muted);
  // The board whose pages the feed's rows open.
  void setBoard(const std::string& board);
  // With several boards, a line for each under the status line, which sums them up; empty for one board.
  void setBoardLines(const std::vector<BoardLine>& lines);
  // The boards whose certificate may be trusted: a button in the board's line, or under the
  // status line with one board.
  void setOffers(const std::vector<Offer>& offers);
  QPushButton* trustButton() const { return trust_; }
  // Whether closing hides the window to the tray.
  void setKeepInTray(bool keep) { keepInTray_ = keep; }
  // The mute button's menu: mute for a while.
  void setMuteMenu(QMenu* menu);
  // Row times show minutes: repaints the rows when a new minute has begun since the last time.
  void minutePassed();

  HistoryPane* pane() const { return pane_; }
  QString statusLine() const;
  QString detailLine() const;  // empty while hidden
  BoardLines& boardLines() const { return *boardLines_; }
  bool emptyShown() const;
  QString muteText() const;
  QListView* list() const;

 signals:
  void muteClicked();
  void settingsClicked();
  void trustAsked(const ui::Offer& offer);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QLayout* buildHeader();
  void addShortcuts();

  HistoryPane* pane_;
  FeedList* live_;
  QLabel* statusIcon_;
  QLabel* statusLine_;
  QLabel* detailLine_;
  BoardLines* boardLines_;
  QToolButton* mute_;
  QPushButton* settings_;
  QPushButton* trust_;
  std::vector<Offer> offers_;
  bool keepInTray_ = false;
  client::State shownState_ = static_cast<client::State>(-1);  // what the icon shows
  int shownMuted_ = -1;
  long long paintedMinute_ = 0;
};

}  // namespace ui

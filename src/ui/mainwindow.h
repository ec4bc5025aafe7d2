#pragma once
// The main window: one sentence saying whether the monitor hears the board, a detail line, the mute
// and settings buttons, a chart of the board's day, the search bar and the feed (or a search's
// results in its place). It shows what it is given and says what the user asked for; it knows
// nothing of the controller or the history.
#include <QMainWindow>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "ui/feedmodel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ui {

class DayChart;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();

  FeedModel& feed() { return *model_; }
  void setFeed(const feed::Change& change);
  void setStatus(const QString& line, const QString& detail, client::State state, bool muted);
  // The board whose pages the rows open (a history row of another board opens its own), and
  // whether closing hides the window to the tray.
  void setBoard(const std::string& board);
  void setKeepInTray(bool keep) { keepInTray_ = keep; }
  // The mute button's menu: mute for a while.
  void setMuteMenu(QMenu* menu);
  // Row times show minutes: repaints the rows when a new minute has begun since the last time.
  void minutePassed();

  // The kinds the search can be narrowed to: key and label, in the board's order.
  void setKinds(const std::vector<std::pair<std::string, std::string>>& kinds);
  // A search's rows: the first page (replacing what was shown) or the next; `more` when there are
  // further pages to ask for as the list scrolls.
  void showResults(const feed::Rows& rows, bool nextPage, bool more);
  // Why the search has no rows to show (the history cannot be read); empty to say nothing.
  void showSearchProblem(const QString& problem);
  bool searching() const;
  DayChart* chart() const { return chart_; }
  // Shows the chart, or hides it while the history is empty.
  void setChartShown(bool shown);
  // Whether the chart has counts to show, folded away or not.
  bool chartHasCounts() const { return chartHasCounts_; }
  // Folds the chart away (a button beside the search unfolds it), without a word to anyone.
  void setChartFolded(bool folded);
  bool chartFolded() const { return chartFolded_; }
  QToolButton* chartFold() const { return fold_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* kindFilter() const { return kinds_; }
  QComboBox* whenFilter() const { return when_; }
  // The boards whose alerts the history holds. Where that is another board than the one the
  // monitor hears, a filter offers each, this one first and chosen, and every board.
  void setBoards(const std::vector<std::string>& held);
  QComboBox* boardFilter() const { return boards_; }
  // The board whose history the search, the chart and export show: the chosen one, empty for
  // every board.
  std::string boardShown() const;
  QListView* resultsList() const { return results_; }
  FeedModel& resultsModel() { return *found_; }
  QString resultsNote() const;

  QString statusLine() const;
  QString detailLine() const;  // empty while hidden
  bool emptyShown() const;
  QString muteText() const;
  QListView* list() const { return list_; }

 signals:
  void muteClicked();
  void settingsClicked();
  // What to search for, once the typing has paused: words, a kind, and how many days back (0 for
  // any time, 1 for today); all empty: back to the live feed.
  void searchChanged(const QString& words, const QString& kind, int days);
  void moreResultsWanted();
  void exportClicked();
  // The user folded or unfolded the chart.
  void chartFoldChanged(bool folded);
  // The board whose history is shown changed: the chart follows.
  void boardShownChanged();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void open(const FeedModel& model, int row);
  void searchEdited();
  void maybeMore();
  void fillBoards(const QString& chosen);
  int defaultBoard() const;

  FeedModel* model_;
  FeedModel* found_;
  DayChart* chart_;
  QLineEdit* search_;
  QComboBox* kinds_;
  QComboBox* when_;
  QComboBox* boards_;
  std::vector<std::string> held_;
  std::string lastBoardShown_;
  QPushButton* export_;
  QTimer* typing_;
  QToolButton* fold_;
  bool chartHasCounts_ = false;
  bool chartFolded_ = false;
  QStackedWidget* pages_;
  QListView* results_;
  QLabel* noResults_;
  bool more_ = false;
  bool askedMore_ = false;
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

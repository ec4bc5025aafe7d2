#pragma once
// The lower part of the main window: the chart of the board's day, the search bar (words, a kind,
// a time, a board, export) and, below them, the live feed or a search's rows in its place. It asks
// the history through a Browser and shows the answers; it knows nothing of the controller.
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "feed/feed.h"
#include "history/browser.h"
#include "monitor/controller.h"
#include "protocol/protocol.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ui {

class BoardFilter;
class CsvExport;
class DayChart;
class FeedList;

class HistoryPane : public QWidget {
  Q_OBJECT
 public:
  // live: the feed, shown while no search is.
  HistoryPane(history::Browser& browser, FeedList* live, QWidget* parent = nullptr);
  ~HistoryPane() override;
  // The chart gives way to the feed's rows, so it asks for no room of its own.
  QSize minimumSizeHint() const override;

  // The board the monitor hears: chosen in the board filter unless the sysop chose another. With
  // several boards, named holds them all: rows show their board, and every board is chosen.
  void setBoard(const std::string& board, const std::vector<monitor::BoardView>& named = {});
  // The board's kinds: the kind filter offers them (not the monitor's own sounds), the rows and
  // the chart show their labels.
  void setTypes(const std::vector<protocol::AlertType>& types);
  const std::map<std::string, std::string>& labels() const { return labels_; }
  // The live feed moved: a chart still hidden asks again soon, for the first alerts show it.
  void feedMoved();
  // Another minute: the chart moves on, at most once a minute and only when something came in.
  void minutePassed();
  // Asks the history for the chart's counts now.
  void refreshChart();
  // From any thread: the history wrote rows. A search on show takes those that match.
  void historyWritten();
  // Folds the chart away (a button beside the search unfolds it), without a word to anyone.
  void setChartFolded(bool folded);
  bool chartFolded() const { return chartFolded_; }
  // Whether the chart shows, or would show with counts: unfolded and with room, or unfolded by
  // the sysop where it had folded itself.
  bool chartOpen() const { return !chartFolded_ && (!roomShort_ || shownAnyway_); }
  // Whether the chart has counts to show, folded away or not.
  bool chartHasCounts() const { return chartHasCounts_; }
  // Writes the current search's rows (the board's whole history when none) to a CSV file, with a
  // progress dialog when it takes more than half a second.
  void exportTo(const QString& path);
  // How the last export ended: empty while one runs or before any, "done", "cancelled", or its
  // sentence.
  QString exportResult() const;

  // Ctrl+F: the focus to the search words, all of them selected for typing over.
  void focusSearch();
  // The pane's controls in the order they are laid out, for the window's tab order.
  QList<QWidget*> focusOrder() const;

  bool searching() const;
  // The board whose history the search, the chart and export show: the chosen one, empty for
  // every board.
  std::string boardShown() const;
  DayChart* chart() const { return chart_; }
  QToolButton* chartFold() const { return fold_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* kindFilter() const { return kinds_; }
  QComboBox* whenFilter() const { return when_; }
  BoardFilter* boardFilter() const { return boards_; }
  FeedList* results() const { return results_; }

 signals:
  // The sysop folded or unfolded the chart.
  void chartFoldChanged(bool folded);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The chart's height for the pane's: what is left above the search and six rows of the feed.
  void fitChart();
  // The chart and its fold button as the sysop's choice and the room say.
  void showChart();
  void buildSearchBar();
  void buildChart();
  // What the keyboard and a screen reader need beyond the widgets themselves.
  void addKeysAndNames();
  void post(std::function<void()> f);
  void searchEdited();
  void leaveSearch();
  void search(const QString& words, const QString& kind, int days);
  void askPage(bool next);
  void maybeMore();
  void showPage(const std::vector<history::Record>& page, bool nextPage, bool more);
  void takeNewest(const std::vector<history::Record>& newest);
  void setChartCounts(const std::string& board, base::Instant at, history::Browser::Chart chart);
  history::Query exportQuery() const;
  // The boards whose alerts the history holds, for the board filter.
  void setBoards(const std::vector<std::string>& held);

  history::Browser& browser_;
  CsvExport* export_;
  DayChart* chart_;
  QToolButton* fold_;
  QLineEdit* search_;
  QComboBox* kinds_;
  QComboBox* when_;
  BoardFilter* boards_;
  QPushButton* exportButton_;
  QTimer* typing_;
  QStackedWidget* pages_;
  QHBoxLayout* searchRow_;
  FeedList* results_;

  std::string lastBoardShown_;
  std::map<std::string, std::string> labels_;
  history::Query query_;
  uint64_t searchGen_ = 0;  // answers to an older search are dropped
  int64_t lastSeq_ = 0;     // the last row shown of the search: the next page starts below it
  int64_t firstSeq_ = 0;    // its first row: rows written later go above it
  std::deque<int64_t> seqs_;  // of each row shown, top first: where to page on from once the oldest go
  // Rows written while a search is shown beyond this let the oldest go (a search left open all day
  // would hold the day); what the sysop paged in himself stays.
  int rowsKept_;
  friend struct HistoryPaneProbe;  // tests keep fewer rows
  bool more_ = false, askedMore_ = false;
  bool chartHasCounts_ = false, chartFolded_ = false;
  bool roomShort_ = false;    // for the chart above six rows of the feed: it folds itself
  bool shownAnyway_ = false;  // unfolded by the sysop all the same
  std::chrono::steady_clock::time_point chartAsked_{};
  bool feedMoved_ = true;  // since the chart was last asked for
};

}  // namespace ui

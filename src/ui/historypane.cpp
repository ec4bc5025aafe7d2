#include "ui/historypane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "feed/entry.h"
#include "monitor/controller.h"
#include "ui/boardfilter.h"
#include "ui/chart.h"
#include "ui/csvexport.h"
#include "ui/feedlist.h"
#include "ui/feedmodel.h"
#include "ui/text.h"
#include "ui/words.h"

namespace ui {

namespace {

constexpr int kPage = 100;
// The chart's height: whole where there is room, down to the least that still reads, and folded
// by itself below that, so that the feed keeps six rows where the window is small.
constexpr int kChartHigh = 160, kChartLow = 100, kRowsKept = 6;

feed::Rows rowsOf(const std::vector<history::Record>& recs) {
  feed::Rows rows;
  rows.reserve(recs.size());
  for (const auto& r : recs)
    rows.push_back(std::make_shared<const feed::Entry>(feed::Entry{r.ID, r.Time, r.Kind, r.Text, r.Link, false, r.Board}));
  return rows;
}

}  // namespace

HistoryPane::HistoryPane(history::Browser& browser, FeedList* live, QWidget* parent)
    : QWidget(parent), browser_(browser), export_(new CsvExport(browser, this)), rowsKept_(5 * kPage) {
  buildChart();
  buildSearchBar();
  results_ = new FeedList;
  results_->view()->setObjectName("results");
  auto* bar = results_->view()->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { maybeMore(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { maybeMore(); });
  pages_ = new QStackedWidget;
  pages_->addWidget(live);
  pages_->addWidget(results_);

  searchRow_ = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{fold_, search_, kinds_, when_, boards_, exportButton_})
    searchRow_->addWidget(w, w == search_ ? 1 : 0);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(chart_);
  box->addLayout(searchRow_);
  box->addWidget(pages_, 1);
  addKeysAndNames();
}

HistoryPane::~HistoryPane() {
  // No answer may reach a pane that is gone: the history's thread is done with this one's
  // questions before anything goes.
  export_->stop();
  browser_.Forget();
}

void HistoryPane::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

void HistoryPane::buildChart() {
  chart_ = new DayChart;
  chart_->setObjectName("chart");
  chart_->hide();
  // The chart folds away, for room for the feed on a small screen; the pane says when it is
  // folded, the desktop keeps that for the next start.
  fold_ = new QToolButton;
  fold_->setObjectName("chartFold");
  fold_->setText(q(tx("Chart")));
  fold_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fold_->setAutoRaise(true);
  fold_->setCheckable(true);
  fold_->hide();
  connect(fold_, &QToolButton::clicked, this, [this](bool unfolded) {
    // Unfolded by the sysop, the chart shows even where it folded itself for the feed's rows.
    shownAnyway_ = unfolded;
    bool was = chartFolded_;
    setChartFolded(!unfolded);
    if (was != chartFolded_) emit chartFoldChanged(chartFolded_);
  });
  setChartFolded(false);
}

// From the layout as it stands (it is laid out before the pane hears of its new size): the chart's
// height now, and what the rows shown have beyond six.
void HistoryPane::fitChart() {
  const QListView* list = static_cast<FeedList*>(pages_->currentWidget())->view();
  int spare = list->viewport()->height() - kRowsKept * RowDelegate::rowHeight(list->font());
  int room = (chart_->isVisibleTo(this) ? chart_->height() : -layout()->spacing()) + spare;
  roomShort_ = room < kChartLow;
  if (int h = std::clamp(room, kChartLow, kChartHigh); h != chart_->height()) chart_->setFixedHeight(h);
  showChart();
}

void HistoryPane::showChart() {
  bool open = chartOpen();
  fold_->setChecked(open);
  fold_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  fold_->setToolTip(open ? q(tx("Fold the chart away")) : q(tx("Show the chart of the last hours and days")));
  bool changed = fold_->isHidden() == chartHasCounts_ || chart_->isHidden() == (chartHasCounts_ && open);
  fold_->setVisible(chartHasCounts_);
  chart_->setVisible(chartHasCounts_ && open);
  // The fold button may make the search's row higher: fitted again once that is laid out.
  if (changed) post([this] { fitChart(); });
}

void HistoryPane::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fitChart();
}

QSize HistoryPane::minimumSizeHint() const {
  int spacing = layout()->spacing();
  return QSize(QWidget::minimumSizeHint().width(),
               searchRow_->minimumSize().height() + spacing + pages_->minimumSizeHint().height());
}

// The search: typed words (each kept as text, never as search syntax), a kind, a time, a board,
// export.
void HistoryPane::buildSearchBar() {
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setPlaceholderText(q(tx("Search the history")));
  search_->setClearButtonEnabled(true);
  kinds_ = new QComboBox;
  kinds_->setObjectName("kinds");
  kinds_->addItem(q(tx("All kinds")), QString());
  when_ = new QComboBox;
  when_->setObjectName("when");
  when_->addItem(q(tx("Any time")), 0);
  when_->addItem(q(tx("Today")), 1);
  when_->addItem(q(tx("Last 7 days")), 7);
  when_->addItem(q(tx("Last 30 days")), 30);
  boards_ = new BoardFilter;
  exportButton_ = new QPushButton(q(tx("Export…")));
  exportButton_->setObjectName("export");
  exportButton_->setToolTip(q(tx("Write the rows of this search (or of the whole history) to a CSV file")));
  typing_ = new QTimer(this);
  typing_->setSingleShot(true);
  typing_->setInterval(150);
  connect(search_, &QLineEdit::textChanged, this, [this] { typing_->start(); });
  connect(typing_, &QTimer::timeout, this, [this] { searchEdited(); });
  for (QComboBox* filter : {kinds_, when_, static_cast<QComboBox*>(boards_)})
    connect(filter, &QComboBox::currentIndexChanged, this, [this] { searchEdited(); });
  connect(exportButton_, &QPushButton::clicked, this, [this] { export_->choose(exportQuery()); });
}

void HistoryPane::leaveSearch() {
  typing_->stop();
  search_->clear();
  QSignalBlocker quietKinds(kinds_), quietWhen(when_), quietBoards(boards_);
  kinds_->setCurrentIndex(0);
  when_->setCurrentIndex(0);
  boards_->chooseDefault();
  searchEdited();
}

void HistoryPane::setTypes(const std::vector<protocol::AlertType>& types) {
  std::map<std::string, std::string> labels;
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const auto& t : types) {
    labels[t.Type] = t.Label;
    // The monitor's own sounds are not rows of the history; its notes are.
    bool own = std::any_of(monitor::monitorTypes().begin(), monitor::monitorTypes().end(),
                           [&](const protocol::AlertType& m) { return m.Type == t.Type; });
    if (!own) kinds.emplace_back(t.Type, t.Label);
  }
  kinds.emplace_back(feed::kNoteType, tx("Monitor notes"));
  labels_ = labels;
  results_->model().setLabels(std::move(labels));
  QString chosen = kinds_->currentData().toString();
  QSignalBlocker quiet(kinds_);
  kinds_->clear();
  kinds_->addItem(q(tx("All kinds")), QString());
  for (const auto& [key, label] : kinds) kinds_->addItem(QString::fromStdString(label), QString::fromStdString(key));
  int at = kinds_->findData(chosen);
  kinds_->setCurrentIndex(at < 0 ? 0 : at);
}

void HistoryPane::searchEdited() {
  bool on = !search_->text().trimmed().isEmpty() || kinds_->currentIndex() > 0 || when_->currentIndex() > 0 ||
            !boards_->atDefault();
  pages_->setCurrentIndex(on ? 1 : 0);
  if (!on) {
    results_->model().apply(feed::Change{{}, 0, true});
    seqs_.clear();
    results_->setNote(QString());
  }
  more_ = askedMore_ = false;
  search(on ? search_->text() : QString(), kinds_->currentData().toString(), when_->currentData().toInt());
  if (auto b = boardShown(); b != lastBoardShown_) {
    lastBoardShown_ = b;
    refreshChart();  // the chart follows the board shown
  }
}

bool HistoryPane::searching() const { return pages_->currentIndex() == 1; }

void HistoryPane::search(const QString& words, const QString& kind, int days) {
  ++searchGen_;
  lastSeq_ = firstSeq_ = 0;
  if (!searching()) return;
  query_ = history::Query{};
  query_.Words = words.toStdString();
  query_.Kind = kind.toStdString();
  query_.Board = boardShown();  // the board the monitor hears, unless another is chosen
  // Days back from the start of today, in local time: "today" begins at midnight.
  if (days > 0) query_.From = startOfDay(base::now().instant, days - 1);
  askPage(false);
}

void HistoryPane::askPage(bool next) {
  if (next && lastSeq_ == 0) return;
  int64_t from = next ? lastSeq_ : 0;
  browser_.Search(query_, from, kPage, [this, gen = searchGen_, next, from](history::Browser::Page page) {
    post([this, gen, next, from, page = std::move(page)] {
      if (gen != searchGen_) return;
      if (next && from != lastSeq_) {
        // The oldest rows went while this page was on its way: it would leave a gap or show rows
        // twice. The next page is asked again from the last row now shown.
        askedMore_ = false;
        maybeMore();
        return;
      }
      if (page) {
        if (!page->empty()) lastSeq_ = page->back().Seq;
        if (!next && !page->empty()) firstSeq_ = page->front().Seq;
        showPage(*page, next, static_cast<int>(page->size()) == kPage);
        return;
      }
      using P = history::Browser::Problem;
      const P& p = page.error();
      std::string problem = p.kind == P::Empty        ? tx("Nothing in the history yet.")
                            : p.kind == P::Unreadable ? tf("The history cannot be read: %s", p.error.text())
                                                      : tf("The history cannot be searched: %s", p.error.text());
      results_->model().apply(feed::Change{{}, 0, true});
      seqs_.clear();
      more_ = false;
      results_->setNote(QString::fromStdString(problem));
    });
  });
}

void HistoryPane::showPage(const std::vector<history::Record>& page, bool nextPage, bool more) {
  more_ = more;
  askedMore_ = false;
  if (!nextPage) seqs_.clear();
  for (const auto& r : page) seqs_.push_back(r.Seq);
  feed::Rows rows = rowsOf(page);
  if (nextPage) {
    results_->model().append(rows);
  } else {
    results_->model().apply(feed::Change{rows, rows.size(), true});
    results_->view()->scrollToTop();
  }
  results_->setNote(results_->model().size() == 0 ? q(tx("No alerts in the history match.")) : QString());
  // Laid out now, so that the scroll bar's range is this page's and not the last search's, which
  // would ask for the next page at once.
  results_->view()->doItemsLayout();
  maybeMore();
}

void HistoryPane::historyWritten() {
  post([this] {
    if (!searching()) return;
    browser_.Newest(query_, kPage, [this, gen = searchGen_](history::Browser::Page page) {
      post([this, gen, page = std::move(page)] {
        if (gen == searchGen_ && page) takeNewest(*page);
      });
    });
  });
}

// The rows above the first one shown go on top, and the list stays where it was scrolled; when
// the whole page is new (more came than a page, or nothing matched before), it is the first page.
// Beyond the rows kept the oldest go, and the list pages them in again as it does older pages.
void HistoryPane::takeNewest(const std::vector<history::Record>& newest) {
  auto older = std::find_if(newest.begin(), newest.end(), [&](const history::Record& r) { return r.Seq <= firstSeq_; });
  if (older == newest.begin()) return;
  firstSeq_ = newest.front().Seq;
  if (older == newest.end()) {
    lastSeq_ = newest.back().Seq;
    showPage(newest, false, static_cast<int>(newest.size()) == kPage);
    return;
  }
  std::vector<history::Record> fresh(newest.begin(), older);
  size_t kept = std::max(static_cast<size_t>(rowsKept_), seqs_.size());
  for (auto r = fresh.rbegin(); r != fresh.rend(); ++r) seqs_.push_front(r->Seq);
  if (seqs_.size() > kept) {
    seqs_.resize(kept);
    lastSeq_ = seqs_.back();
    more_ = true;
    askedMore_ = false;
  }
  results_->model().apply(feed::Change{rowsOf(fresh), std::min(seqs_.size(), kept), false});
  maybeMore();
}

// The next page is asked for when the list is scrolled near its end, or does not fill its view.
void HistoryPane::maybeMore() {
  if (!more_ || askedMore_ || !searching()) return;
  auto* bar = results_->view()->verticalScrollBar();
  if (bar->maximum() - bar->value() > 2 * bar->pageStep()) return;
  askedMore_ = true;
  askPage(true);
}

void HistoryPane::feedMoved() {
  feedMoved_ = true;
  // The history writes within half a second, so this may come before the alerts; the next
  // change asks again.
  if (!chartHasCounts_ && std::chrono::steady_clock::now() - chartAsked_ >= std::chrono::seconds(2)) refreshChart();
}

void HistoryPane::minutePassed() {
  // Sooner while the chart is still hidden, so that the first alerts show it.
  auto since = std::chrono::steady_clock::now() - chartAsked_;
  if (feedMoved_ && (since >= std::chrono::minutes(1) || !chartHasCounts_)) refreshChart();
}

void HistoryPane::refreshChart() {
  chartAsked_ = std::chrono::steady_clock::now();
  feedMoved_ = false;
  auto at = base::now().instant;
  browser_.Counts(boardShown(), at, [this, at, board = boardShown()](history::Browser::Chart c) {
    post([this, at, board, c = std::move(c)]() mutable { setChartCounts(board, at, std::move(c)); });
  });
}

void HistoryPane::setChartCounts(const std::string& board, base::Instant at, history::Browser::Chart c) {
  if (c.boards) setBoards(*c.boards);
  if (board != boardShown()) return;  // another board was chosen meanwhile; its counts come
  chartHasCounts_ = !c.counts.empty();
  showChart();
  chart_->setCounts(std::move(c.counts), labels_, at);
}

void HistoryPane::setChartFolded(bool folded) {
  chartFolded_ = folded;
  showChart();
}

history::Query HistoryPane::exportQuery() const {
  history::Query q = searching() ? query_ : history::Query{};
  q.Board = boardShown();
  return q;
}

void HistoryPane::exportTo(const QString& path) { export_->start(exportQuery(), path); }

QString HistoryPane::exportResult() const { return export_->result(); }

void HistoryPane::setBoard(const std::string& board, const std::vector<monitor::BoardView>& named) {
  results_->setBoard(board);
  results_->model().setBoardNames(named, board);
  boards_->setHeard(board, named);
  if (boardShown() != lastBoardShown_) searchEdited();
}

void HistoryPane::setBoards(const std::vector<std::string>& held) {
  boards_->setHeld(held);
  if (boardShown() != lastBoardShown_) searchEdited();
}

std::string HistoryPane::boardShown() const { return boards_->shown(); }

}  // namespace ui

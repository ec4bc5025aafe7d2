#include "ui/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "protocol/protocol.h"
#include "ui/chart.h"
#include "ui/icons.h"

namespace ui {

MainWindow::MainWindow() {
  setWindowTitle("Sorvanta Monitor");
  setWindowIcon(AppIcon().icon);

  statusIcon_ = new QLabel;
  statusIcon_->setFixedSize(22, 36);
  statusIcon_->setAlignment(Qt::AlignCenter);
  // The status line and the detail line show the board's words (its name, its refusals): plain
  // text, so markup in them is shown, never loaded or followed.
  statusLine_ = new QLabel;
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setWordWrap(true);
  QFont bold = statusLine_->font();
  bold.setBold(true);
  statusLine_->setFont(bold);
  statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detailLine_ = new QLabel;
  detailLine_->setTextFormat(Qt::PlainText);
  detailLine_->setWordWrap(true);
  QPalette warn = detailLine_->palette();
  warn.setColor(QPalette::WindowText, QColor(190, 110, 0));  // the warning colour
  detailLine_->setPalette(warn);
  detailLine_->hide();

  // A click mutes or unmutes; its arrow offers a mute for a while.
  mute_ = new QToolButton;
  mute_->setObjectName("mute");
  mute_->setText("Mute");
  mute_->setIcon(actionIcon(Action::Mute));
  mute_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mute_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* settings = new QPushButton(actionIcon(Action::Settings), "Settings");
  connect(mute_, &QToolButton::clicked, this, &MainWindow::muteClicked);
  connect(settings, &QPushButton::clicked, this, &MainWindow::settingsClicked);

  model_ = new FeedModel(this);
  list_ = new QListView;
  list_->setModel(model_);
  list_->setItemDelegate(new RowDelegate(*model_, list_));
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMouseTracking(true);
  // A click opens the row's page, and so does Enter. Not through activated: on a desktop set to
  // single-click activation a click sends both, and the page would open twice.
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { open(*model_, i.row()); });
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { open(*model_, list_->currentIndex().row()); });
  }
  // The search: typed words (each kept as text, never as search syntax), a kind, export.
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setPlaceholderText("Search the history");
  search_->setClearButtonEnabled(true);
  kinds_ = new QComboBox;
  kinds_->setObjectName("kinds");
  kinds_->addItem("All kinds", QString());
  when_ = new QComboBox;
  when_->setObjectName("when");
  when_->addItem("Any time", 0);
  when_->addItem("Today", 1);
  when_->addItem("Last 7 days", 7);
  when_->addItem("Last 30 days", 30);
  boards_ = new QComboBox;
  boards_->setObjectName("boards");
  boards_->setToolTip("Whose alerts the search, the chart and export show");
  boards_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  export_ = new QPushButton("Export…");
  export_->setObjectName("export");
  export_->setToolTip("Write the rows of this search (or of the whole history) to a CSV file");
  typing_ = new QTimer(this);
  typing_->setSingleShot(true);
  typing_->setInterval(150);
  connect(search_, &QLineEdit::textChanged, this, [this] { typing_->start(); });
  connect(typing_, &QTimer::timeout, this, [this] { searchEdited(); });
  connect(kinds_, &QComboBox::currentIndexChanged, this, [this] { searchEdited(); });
  connect(when_, &QComboBox::currentIndexChanged, this, [this] { searchEdited(); });
  connect(boards_, &QComboBox::currentIndexChanged, this, [this] { searchEdited(); });
  connect(export_, &QPushButton::clicked, this, &MainWindow::exportClicked);
  // Escape leaves the search, wherever the focus is in the window.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    typing_->stop();
    search_->clear();
    QSignalBlocker quietKinds(kinds_), quietWhen(when_), quietBoards(boards_);
    kinds_->setCurrentIndex(0);
    when_->setCurrentIndex(0);
    boards_->setCurrentIndex(defaultBoard());
    searchEdited();
  });

  found_ = new FeedModel(this);
  results_ = new QListView;
  results_->setObjectName("results");
  results_->setModel(found_);
  results_->setItemDelegate(new RowDelegate(*found_, results_));
  results_->setUniformItemSizes(true);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(results_, &QListView::clicked, this, [this](const QModelIndex& i) { open(*found_, i.row()); });
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), results_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { open(*found_, results_->currentIndex().row()); });
  }
  connect(results_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { maybeMore(); });
  connect(results_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { maybeMore(); });
  noResults_ = new QLabel;
  noResults_->setAlignment(Qt::AlignCenter);
  noResults_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noResults_->setWordWrap(true);
  noResults_->setTextFormat(Qt::PlainText);
  noResults_->hide();

  chart_ = new DayChart;
  chart_->setObjectName("chart");
  chart_->hide();
  // The chart folds away, for room for the feed on a small screen; the window says when it is
  // folded, the desktop keeps that for the next start.
  fold_ = new QToolButton;
  fold_->setObjectName("chartFold");
  fold_->setText("Chart");
  fold_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fold_->setAutoRaise(true);
  fold_->setCheckable(true);
  fold_->hide();
  connect(fold_, &QToolButton::clicked, this, [this](bool unfolded) {
    setChartFolded(!unfolded);
    emit chartFoldChanged(!unfolded);
  });
  setChartFolded(false);

  empty_ = new QLabel("Nothing yet. Alerts from the board appear here as they happen.");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_->setWordWrap(true);

  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  auto* header = new QHBoxLayout;
  auto* iconBox = new QVBoxLayout;
  iconBox->addWidget(statusIcon_);
  iconBox->addStretch();
  auto* lines = new QVBoxLayout;
  lines->addWidget(statusLine_);
  lines->addWidget(detailLine_);
  lines->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mute_);
  buttons->addWidget(settings);
  auto* buttonBox = new QVBoxLayout;
  buttonBox->addLayout(buttons);
  buttonBox->addStretch();
  header->addLayout(iconBox);
  header->addLayout(lines, 1);
  header->addLayout(buttonBox);
  outer->addLayout(header);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);
  outer->addWidget(chart_);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(fold_);
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(kinds_);
  searchRow->addWidget(when_);
  searchRow->addWidget(boards_);
  searchRow->addWidget(export_);
  outer->addLayout(searchRow);
  auto* live = new QWidget;
  auto* body = new QGridLayout(live);
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(list_, 0, 0);
  body->addWidget(empty_, 0, 0, Qt::AlignCenter);
  auto* found = new QWidget;
  auto* foundBody = new QGridLayout(found);
  foundBody->setContentsMargins(0, 0, 0, 0);
  foundBody->addWidget(results_, 0, 0);
  foundBody->addWidget(noResults_, 0, 0, Qt::AlignCenter);
  pages_ = new QStackedWidget;
  pages_->addWidget(live);
  pages_->addWidget(found);
  outer->addWidget(pages_, 1);
  setCentralWidget(central);
  fillBoards(QString());
  resize(760, 460);
}

void MainWindow::setFeed(const feed::Change& change) {
  model_->apply(change);
  empty_->setVisible(model_->size() == 0);
}

void MainWindow::setStatus(const QString& line, const QString& detail, client::State state, bool muted) {
  // The icon changes with the state only.
  if (state != shownState_) {
    shownState_ = state;
    statusIcon_->setPixmap(StateIcon(state).icon.pixmap(22, 22));
  }
  if (statusLine_->text() != line) statusLine_->setText(line);
  if (detailLine_->text() != detail) detailLine_->setText(detail);
  detailLine_->setVisible(!detail.isEmpty());
  if (int m = muted; m != shownMuted_) {
    shownMuted_ = m;
    mute_->setText(muted ? "Unmute" : "Mute");
    mute_->setIcon(actionIcon(muted ? Action::Unmute : Action::Mute));
  }
}

void MainWindow::setMuteMenu(QMenu* menu) { mute_->setMenu(menu); }

void MainWindow::minutePassed() {
  auto minute = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch());
  if (minute.count() == paintedMinute_) return;
  paintedMinute_ = minute.count();
  list_->viewport()->update();
}

// The close rule: hide to the tray when the settings say so, else quit. exit, not quit: quit would
// ask this window again.
void MainWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (keepInTray_)
    hide();
  else
    QCoreApplication::exit(0);
}

void MainWindow::setKinds(const std::vector<std::pair<std::string, std::string>>& kinds) {
  QString chosen = kinds_->currentData().toString();
  QSignalBlocker quiet(kinds_);
  kinds_->clear();
  kinds_->addItem("All kinds", QString());
  for (const auto& [key, label] : kinds) kinds_->addItem(QString::fromStdString(label), QString::fromStdString(key));
  int at = kinds_->findData(chosen);
  kinds_->setCurrentIndex(at < 0 ? 0 : at);
}

void MainWindow::setBoard(const std::string& board) {
  if (board == board_) return;
  board_ = board;
  fillBoards(QString::fromStdString(board));
}

void MainWindow::setBoards(const std::vector<std::string>& held) {
  if (held == held_) return;
  held_ = held;
  fillBoards(boards_->currentData().toString());
}

// The board the monitor hears first, the others by their address, then every board (an empty
// address). With no board set, every board is the one shown by default.
void MainWindow::fillBoards(const QString& chosen) {
  {
    QSignalBlocker quiet(boards_);
    boards_->clear();
    if (!board_.empty()) boards_->addItem(QString::fromStdString(board_), QString::fromStdString(board_));
    for (const auto& b : held_)
      if (b != board_) boards_->addItem(QString::fromStdString(b), QString::fromStdString(b));
    bool others = std::any_of(held_.begin(), held_.end(), [&](const std::string& b) { return b != board_; });
    boards_->addItem("Every board", QString(""));
    int at = boards_->findData(chosen);
    boards_->setCurrentIndex(others && at >= 0 ? at : defaultBoard());
    boards_->setVisible(others);
  }
  if (boardShown() != lastBoardShown_) searchEdited();
}

int MainWindow::defaultBoard() const { return board_.empty() ? boards_->count() - 1 : 0; }

std::string MainWindow::boardShown() const { return boards_->currentData().toString().toStdString(); }

void MainWindow::searchEdited() {
  bool on = !search_->text().trimmed().isEmpty() || kinds_->currentIndex() > 0 || when_->currentIndex() > 0 ||
            boards_->currentIndex() != defaultBoard();
  pages_->setCurrentIndex(on ? 1 : 0);
  if (!on) {
    found_->apply(feed::Change{{}, 0, true});
    noResults_->hide();
  }
  more_ = askedMore_ = false;
  emit searchChanged(on ? search_->text() : QString(), kinds_->currentData().toString(), when_->currentData().toInt());
  if (auto b = boardShown(); b != lastBoardShown_) {
    lastBoardShown_ = b;
    emit boardShownChanged();
  }
}

void MainWindow::showResults(const feed::Rows& rows, bool nextPage, bool more) {
  more_ = more;
  askedMore_ = false;
  if (nextPage) {
    found_->append(rows);
  } else {
    found_->apply(feed::Change{rows, rows.size(), true});
    results_->scrollToTop();
  }
  noResults_->setText("No alerts in the history match.");
  noResults_->setVisible(found_->size() == 0);
  // Laid out now, so that the scroll bar's range is this page's and not the last search's, which
  // would ask for the next page at once.
  results_->doItemsLayout();
  maybeMore();
}

void MainWindow::showSearchProblem(const QString& problem) {
  found_->apply(feed::Change{{}, 0, true});
  more_ = false;
  noResults_->setText(problem);
  noResults_->setVisible(!problem.isEmpty());
}

bool MainWindow::searching() const { return pages_->currentIndex() == 1; }

void MainWindow::setChartShown(bool shown) {
  chartHasCounts_ = shown;
  fold_->setVisible(shown);
  chart_->setVisible(shown && !chartFolded_);
}

void MainWindow::setChartFolded(bool folded) {
  chartFolded_ = folded;
  fold_->setChecked(!folded);
  fold_->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
  fold_->setToolTip(folded ? "Show the chart of the last hours and days" : "Fold the chart away");
  chart_->setVisible(chartHasCounts_ && !folded);
}

QString MainWindow::resultsNote() const { return noResults_->isVisibleTo(this) ? noResults_->text() : QString(); }

// The next page is asked for when the list is scrolled near its end, or does not fill its view.
void MainWindow::maybeMore() {
  if (!more_ || askedMore_ || !searching()) return;
  auto* bar = results_->verticalScrollBar();
  if (bar->maximum() - bar->value() > 2 * bar->pageStep()) return;
  askedMore_ = true;
  emit moreResultsWanted();
}

void MainWindow::open(const FeedModel& model, int row) {
  list_->clearSelection();
  results_->clearSelection();
  if (row < 0 || row >= model.size()) return;
  const auto& e = model.entry(row);
  if (e.Link.empty()) return;
  if (auto page = protocol::PageURL(e.Board.empty() ? board_ : e.Board, e.Link))
    QDesktopServices::openUrl(QUrl(QString::fromStdString(*page)));
}

QString MainWindow::statusLine() const { return statusLine_->text(); }
QString MainWindow::detailLine() const { return detailLine_->isVisibleTo(this) ? detailLine_->text() : QString(); }
bool MainWindow::emptyShown() const { return empty_->isVisibleTo(this); }
QString MainWindow::muteText() const { return mute_->text(); }

}  // namespace ui

#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "ui/boardlines.h"
#include "ui/feedlist.h"
#include "ui/historypane.h"
#include "ui/icons.h"
#include "ui/words.h"

namespace ui {

namespace {

const char* const kNothingYet = N_("Nothing yet. Alerts from the board appear here as they happen.");

}  // namespace

MainWindow::MainWindow(HistoryPane* pane, FeedList* live) : pane_(pane), live_(live) {
  setWindowTitle("Sorvanta Monitor");
  setWindowIcon(AppIcon().icon);
  live_->setNote(q(tx(kNothingYet)));
  live_->view()->setObjectName("feed");
  live_->view()->setAccessibleName(q(tx("Live feed")));
  live_->view()->setAccessibleDescription(q(tx("Newest first. Enter opens the alert's page on the board")));
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  outer->addLayout(buildHeader());
  boardLines_ = new BoardLines;
  boardLines_->onTrust = [this](size_t board) {
    for (const auto& o : offers_)
      if (o.index == board) emit trustAsked(o);
  };
  outer->addWidget(boardLines_);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);
  outer->addWidget(pane_, 1);
  setCentralWidget(central);
  addShortcuts();
  // Tab goes through the window as it reads: the header, then the pane from the top (its widgets
  // were made before the header's).
  QWidget::setTabOrder(trust_, mute_);
  QWidget* previous = mute_;
  for (QWidget* next : QList<QWidget*>{settings_} + pane_->focusOrder()) {
    QWidget::setTabOrder(previous, next);
    previous = next;
  }
  resize(760, 460);
}

// The keys a sysop uses every day. Ctrl+M offers the ways to mute, as the mute button's arrow does,
// and unmutes when muted.
void MainWindow::addShortcuts() {
  auto key = [this](QKeySequence keys, auto f) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, f);
    addAction(a);
  };
  key(QKeySequence::Find, [this] { pane_->focusSearch(); });
  key(QKeySequence(Qt::CTRL | Qt::Key_M), [this] {
    if (shownMuted_ == 1 || !mute_->menu())
      emit muteClicked();
    else
      mute_->menu()->popup(mute_->mapToGlobal(QPoint(0, mute_->height())));
  });
  key(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { emit settingsClicked(); });
}

// The state's icon, the status and detail lines, and the buttons.
QLayout* MainWindow::buildHeader() {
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
  mute_->setText(q(tx("Mute")));
  mute_->setIcon(actionIcon(Action::Mute));
  mute_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mute_->setPopupMode(QToolButton::MenuButtonPopup);
  mute_->setAccessibleDescription(q(tx("Ctrl+M chooses how long")));
  settings_ = new QPushButton(actionIcon(Action::Settings), q(tx("Settings")));
  settings_->setObjectName("settings");
  connect(mute_, &QToolButton::clicked, this, &MainWindow::muteClicked);
  connect(settings_, &QPushButton::clicked, this, &MainWindow::settingsClicked);

  auto* iconBox = new QVBoxLayout;
  iconBox->addWidget(statusIcon_);
  iconBox->addStretch();
  trust_ = new QPushButton(q(tx("Trust this board's certificate…")));
  trust_->setObjectName("trustCertificate");
  trust_->hide();
  // Shown for one board only (several have a button on each board's line): its offer is the only one.
  connect(trust_, &QPushButton::clicked, this, [this] {
    if (offers_.size() == 1) emit trustAsked(offers_[0]);
  });
  auto* trustBox = new QHBoxLayout;
  trustBox->addWidget(trust_);
  trustBox->addStretch();
  auto* lines = new QVBoxLayout;
  lines->addWidget(statusLine_);
  lines->addWidget(detailLine_);
  lines->addLayout(trustBox);
  lines->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mute_);
  buttons->addWidget(settings_);
  auto* buttonBox = new QVBoxLayout;
  buttonBox->addLayout(buttons);
  buttonBox->addStretch();
  auto* header = new QHBoxLayout;
  header->addLayout(iconBox);
  header->addLayout(lines, 1);
  header->addLayout(buttonBox);
  return header;
}

FeedModel& MainWindow::feed() { return live_->model(); }

void MainWindow::setFeed(const feed::Change& change) {
  live_->model().apply(change);
  live_->setNote(live_->model().size() == 0 ? q(tx(kNothingYet)) : QString());
}

void MainWindow::setStatus(const QString& line, const QString& detail, client::State state, bool muted) {
  // The icon changes with the state only.
  if (state != shownState_) {
    shownState_ = state;
    statusIcon_->setPixmap(StateIcon(state).icon.pixmap(22, 22));
  }
  // A screen reader hears a new line as it comes, wherever the focus is: a label tells it of its
  // new text (accessibility_test.py listens).
  if (statusLine_->text() != line) statusLine_->setText(line);
  if (detailLine_->text() != detail) detailLine_->setText(detail);
  detailLine_->setVisible(!detail.isEmpty());
  if (int m = muted; m != shownMuted_) {
    shownMuted_ = m;
    mute_->setText(muted ? q(tx("Unmute")) : q(tx("Mute")));
    mute_->setIcon(actionIcon(muted ? Action::Unmute : Action::Mute));
  }
}

void MainWindow::setBoard(const std::string& board) { live_->setBoard(board); }

void MainWindow::setBoardLines(const std::vector<BoardLine>& lines) {
  boardLines_->setLines(lines);
  trust_->setVisible(!offers_.empty() && lines.empty());
}

void MainWindow::setOffers(const std::vector<Offer>& offers) {
  offers_ = offers;
  boardLines_->setOffers(offers);
  trust_->setVisible(!offers.empty() && boardLines_->count() == 0);
}

void MainWindow::setMuteMenu(QMenu* menu) { mute_->setMenu(menu); }

void MainWindow::minutePassed() {
  auto minute = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch());
  if (minute.count() == paintedMinute_) return;
  paintedMinute_ = minute.count();
  live_->view()->viewport()->update();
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

QString MainWindow::statusLine() const { return statusLine_->text(); }
QString MainWindow::detailLine() const { return detailLine_->isVisibleTo(this) ? detailLine_->text() : QString(); }
bool MainWindow::emptyShown() const { return !live_->note().isEmpty(); }
QString MainWindow::muteText() const { return mute_->text(); }
QListView* MainWindow::list() const { return live_->view(); }

}  // namespace ui

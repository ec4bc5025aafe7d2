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
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "protocol/protocol.h"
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
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { open(i.row()); });
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { open(list_->currentIndex().row()); });
  }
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
  auto* body = new QGridLayout;
  body->addWidget(list_, 0, 0);
  body->addWidget(empty_, 0, 0, Qt::AlignCenter);
  outer->addLayout(body, 1);
  setCentralWidget(central);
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

void MainWindow::open(int row) {
  list_->clearSelection();
  if (row < 0 || row >= model_->size()) return;
  const auto& link = model_->entry(row).Link;
  if (link.empty()) return;
  if (auto page = protocol::PageURL(board_, link)) QDesktopServices::openUrl(QUrl(QString::fromStdString(*page)));
}

QString MainWindow::statusLine() const { return statusLine_->text(); }
QString MainWindow::detailLine() const { return detailLine_->isVisibleTo(this) ? detailLine_->text() : QString(); }
bool MainWindow::emptyShown() const { return empty_->isVisibleTo(this); }
QString MainWindow::muteText() const { return mute_->text(); }

}  // namespace ui

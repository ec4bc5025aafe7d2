/*
 * Builds the main window and the tray icon, and turns the controller's reports into what they
 * show. Reports of rows, status, alert types, sound problems and notifications are posted to the
 * window's own thread, where they replace the stored copy and refresh the widgets from it. User
 * actions go the other way, to the controller, and a mute shows only once a status report brings
 * it back. Notifications pass through a pacing step that sends them singly or gathers a burst into
 * one summary. Until Attach supplies the controller, muting, settings and opening rows do nothing.
 */
#include "ui/window.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/appearance.h"
#include "ui/icons.h"
#include "ui/settings.h"
#include "ui/text.h"

namespace ui {

// The least width a row asks for, with the flexible column counted as 40. The feed's columns with
// a padding of 6 give 3 * 6 + 24 + 96 + 150 + 40 = 328. At least one column is needed, because
// size() - 1 is unsigned.
float Columns::minWidth(float padding) const {
  float w = padding * static_cast<float>(widths.size() - 1);
  for (size_t i = 0; i < widths.size(); ++i) w += static_cast<int>(i) == flex ? 40 : widths[i];
  return w;
}

// Gives each column's left edge and width; the flexible one takes what the others and the gaps
// leave. The feed's columns at width 700 and padding 6 leave 700 - 288 = 412, at the edges 0, 30,
// 132 and 288. When the width is too small the flexible column shrinks to 0 and the fixed ones
// keep their size.
std::vector<std::pair<float, float>> Columns::layout(float width, float padding) const {
  float fixed = padding * static_cast<float>(widths.size() - 1);
  for (size_t i = 0; i < widths.size(); ++i)
    if (static_cast<int>(i) != flex) fixed += widths[i];
  std::vector<std::pair<float, float>> out;
  float x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    float w = static_cast<int>(i) == flex ? std::max(0.0f, width - fixed) : widths[i];
    out.emplace_back(x, w);
    x += w + padding;
  }
  return out;
}

namespace {

// Icon, time, type and text. The text is the flexible column, so its 0 is never used as a width.
const Columns kFeedColumns{{24, 96, 150, 0}, 3};

base::Instant now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

int padding() { return QApplication::style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing); }

}  // namespace

// The feed as a list model: rows are read by index from the window's entries, and painted only
// while visible.
class FeedModel : public QAbstractListModel {
 public:
  explicit FeedModel(Window& w) : w_(w) {}
  // A flat list: a row has no children, so a valid parent has no rows.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(w_.entries_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // An index may be older than the current rows, so its row is checked before entries_ is read.
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    const auto& e = *w_.entries_[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) return QString::fromStdString(e.Text);
    // A tooltip is read as markup when it looks like some: the board's text goes in escaped.
    if (role == Qt::ToolTipRole)
      return Qt::convertFromPlainText(QString::fromStdString(w_.label(e.Type) + ": " + e.Text), Qt::WhiteSpaceNormal);
    return {};
  }
  // The window has replaced its rows or labels by the time this runs; the reset makes the views
  // drop what they know and read again.
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  Window& w_;
};

namespace {

class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(Window& w) : w_(w) {}
  // Paints from the entry itself instead of the model's roles, because the icon, the time and the
  // label need fields that data() does not hand out.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto* model = index.model();
    // The same guard as in the model: entryAt must not be asked for a row that is gone.
    if (!model || index.row() >= model->rowCount()) return;
    // The view uses one painter for many rows, so the pen and font set here are put back by
    // restore() at the end.
    p->save();
    QRect r = option.rect;
    // The 8 pixels taken off are a margin of 4 on both sides; rect() adds the left one back to
    // every column.
    auto cols = kFeedColumns.layout(static_cast<float>(r.width() - 8), static_cast<float>(padding()));
    auto rect = [&](int i) {
      return QRect(r.left() + 4 + static_cast<int>(cols[i].first), r.top(), static_cast<int>(cols[i].second), r.height());
    };
    const feed::Entry& e = w_.entryAt(index.row());
    QIcon ic = typeIcon(e.Type);
    QRect iconRect = rect(0);
    // A 16-pixel icon in the 24-pixel column: 4 pixels in from the left, and 8 above the row's
    // centre to stand in the middle.
    ic.paint(p, QRect(iconRect.left() + 4, iconRect.center().y() - 8, 16, 16));
    const QPalette& pal = option.palette;
    p->setPen(pal.color(QPalette::Text));
    p->drawText(rect(1), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(clock(e.Time.instant, now())));
    QFont bold = option.font;
    bold.setBold(true);
    p->setFont(bold);
    // The text must be shortened with the metrics of the font that draws it: measured with the
    // plain font, a bold label could run past its column.
    QFontMetrics bm(bold);
    p->drawText(rect(2), Qt::AlignVCenter | Qt::AlignLeft,
                bm.elidedText(QString::fromStdString(w_.label(e.Type)), Qt::ElideRight, rect(2).width()));
    p->setFont(option.font);
    QFontMetrics fm(option.font);
    // The monitor's own entries are written in the paler placeholder colour, to stand apart from
    // the board's alerts.
    p->setPen(e.Type == "monitor" ? pal.color(QPalette::PlaceholderText) : pal.color(QPalette::Text));
    p->drawText(rect(3), Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(QString::fromStdString(e.Text), Qt::ElideRight, rect(3).width()));
    p->restore();
  }
  // The same for every row, which the list's uniform item sizes rely on; a height that depended on
  // the index would break its layout.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(static_cast<int>(kFeedColumns.minWidth(static_cast<float>(padding()))),
                 std::max(28, QFontMetrics(option.font).height() + 10));
  }

 private:
  Window& w_;
};

}  // namespace

// The close rule: hide to the tray when the settings say so, else quit.
class CloseFilter : public QObject {
 public:
  explicit CloseFilter(std::function<bool()> rule) : rule_(std::move(rule)) {}
  // The close event never reaches the window: it is ignored and consumed here. The rule either
  // hides the window and returns true, or returns false, and then the event loop ends with code 0.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      e->ignore();
      if (!rule_()) QCoreApplication::exit(0);
      return true;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<bool()> rule_;
};

// Builds all widgets before there is a controller, so each handler connected here has to cope with
// ctl_ being null. The first refreshStatus at the end fills the status area from the initial
// values.
Window::Window(QApplication& app, std::string version, std::string configDir, const std::string& appearance)
    : app_(app), version_(std::move(version)), configDir_(std::move(configDir)) {
  ApplyAppearance(app_, appearance);
  win_ = new QMainWindow;
  win_->setWindowTitle("Sorvanta Monitor");
  win_->setWindowIcon(AppIcon().icon);
  app_.setWindowIcon(AppIcon().icon);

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

  muteButton_ = new QPushButton(app_.style()->standardIcon(QStyle::SP_MediaVolumeMuted), "Mute");
  auto* settingsButton = new QPushButton(
      QIcon::fromTheme("preferences-system", app_.style()->standardIcon(QStyle::SP_FileDialogDetailedView)), "Settings");
  QObject::connect(muteButton_, &QPushButton::clicked, this, [this] { flipMute(); });
  QObject::connect(settingsButton, &QPushButton::clicked, this, [this] { openSettings(); });

  model_ = std::make_unique<FeedModel>(*this);
  list_ = new QListView;
  list_->setModel(model_.get());
  list_->setItemDelegate(new RowDelegate(*this));
  // Lets the list measure one row and use that size for all, which keeps a long feed cheap to lay
  // out.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMouseTracking(true);
  // A click opens the row's page, and so does Enter. Not through activated: on a desktop set to
  // single-click activation a click sends both, and the page would open twice.
  QObject::connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { select(i.row()); });
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The widget context limits the key to when the list has the focus, so Enter elsewhere in the
    // window is left alone.
    auto* enter = new QShortcut(QKeySequence(key), list_, nullptr, nullptr, Qt::WidgetShortcut);
    // With no current row, row() is -1, which select() turns away.
    QObject::connect(enter, &QShortcut::activated, this, [this] { select(list_->currentIndex().row()); });
  }
  empty_ = new QLabel("Nothing yet. Alerts from the board appear here as they happen.");
  empty_->setAlignment(Qt::AlignCenter);
  // The label lies over the list in the same grid cell; without this it would take the clicks and
  // wheel turns meant for the list.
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
  buttons->addWidget(muteButton_);
  buttons->addWidget(settingsButton);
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
  win_->setCentralWidget(central);
  win_->resize(760, 460);

  // Asked once, at start. Without a tray no icon or menu is made, so later code tests desk_ or
  // trayMute_ before using them.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    desk_ = new QSystemTrayIcon(this);
    trayMenu_ = std::make_unique<QMenu>("Sorvanta Monitor");
    trayMenu_->addAction("Show the monitor", this, [this] { Show(); });
    trayMute_ = trayMenu_->addAction("Mute sounds", this, [this] { flipMute(); });
    // A click flips a checkable item by itself; refreshStatus sets the mark from muted_ again.
    trayMute_->setCheckable(true);
    trayMenu_->addAction("Settings\u2026", this, [this] { openSettings(); });
    trayMenu_->addSeparator();
    // exit, not quit: quit would ask the main window, which refuses to close while it keeps to
    // the tray.
    trayMenu_->addAction("Quit", this, [] { QCoreApplication::exit(0); });
    desk_->setContextMenu(trayMenu_.get());
    desk_->setToolTip("Sorvanta Monitor");
    desk_->setIcon(StateIcon(client::NotSetUp).icon);
    QObject::connect(desk_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) Show();
    });
    desk_->show();
  }
  win_->installEventFilter(new CloseFilter([this] { return closeRule(); }));

  // The notification service takes an icon by path: the application's dot, written once.
  QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  // If the folder or the file can't be made, appIconPath_ is not set here and the start goes on.
  if (!cache.isEmpty() && QDir().mkpath(cache)) {
    QFile f(cache + "/sorvanta-monitor.png");
    // Opening for writing empties an existing file, so each start replaces the icon of the last
    // one.
    if (f.open(QIODevice::WriteOnly)) {
      f.write(AppIcon().png.data(), static_cast<qint64>(AppIcon().png.size()));
      appIconPath_ = f.fileName();
    }
  }
  askCapabilities();
  summaryTimer_ = new QTimer(this);
  summaryTimer_->setSingleShot(true);
  // Fires when a burst's summary may be updated. A timer can fire a little early, and the wait was
  // cut to whole milliseconds: with 400.7 ms left it is set to 400 and may find 0.7 ms to go. It
  // is then started again for at least 1 ms, so that it does not spin at 0.
  QObject::connect(summaryTimer_, &QTimer::timeout, this, [this] {
    if (burst_.Due(burstClock()))
      sendSummary();
    else if (auto due = burst_.NextUpdate())  // the clock was not there yet: wait for it
      summaryTimer_->start(std::max<std::chrono::milliseconds>(
          std::chrono::duration_cast<std::chrono::milliseconds>(*due - burstClock()), std::chrono::milliseconds(1)));
  });
  // A value outside the real states, so that the refresh below sees a change and sets the icons
  // and the mute button for the first time.
  shownState_ = static_cast<client::State>(-1);
  refreshStatus();
}

// The summary's default action opens the main window.
class ActionListener : public QObject {
  Q_OBJECT
 public:
  explicit ActionListener(std::function<void(uint)> onDefault, QObject* parent)
      : QObject(parent), onDefault_(std::move(onDefault)) {}
 public slots:
  // The signal names a notification by its ID, and the receiver must compare that ID with its own.
  void invoked(uint id, const QString& key) {
    if (key == "default") onDefault_(id);
  }

 private:
  std::function<void(uint)> onDefault_;
};

// Asks the notification service what it supports, without waiting for the answer. Until it comes,
// and if it fails, bodyMarkup_ and actions_ keep the values they had.
void Window::askCapabilities() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  actionListener_ = new ActionListener([this](uint id) {
    // An ID of 0 means that no summary has been confirmed yet, so it must not match.
    if (id != 0 && id == summaryID_) Show();
  }, this);
  bus.connect("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
              "ActionInvoked", actionListener_, SLOT(invoked(uint, QString)));
  const QString service = "org.freedesktop.Notifications";
  auto m = QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusMessage reply = w->reply();
    if (!w->isError() && !reply.arguments().isEmpty()) {
      QStringList caps = reply.arguments().first().toStringList();
      bodyMarkup_ = caps.contains("body-markup");
      actions_ = caps.contains("actions");
    }
    // The watcher is still sending its signal here, so it is deleted later, from the event loop.
    w->deleteLater();
  });
}

// The widgets go first, while the window's members still live: the list uses model_ and a delegate
// that refers back to this object, and the settings window was given a reference to it as well.
Window::~Window() {
  delete settings_;
  delete win_;
}

// Queued even when called from the window's own thread: f runs later from the event loop, after
// what was posted before it. Calls still waiting when the window is destroyed are dropped.
void Window::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

// To be called once, since every call starts another refresh timer. The controller is not owned:
// the destructor leaves it alone, and it must live as long as the window may use it.
void Window::Attach(monitor::Controller* ctl) {
  ctl_ = ctl;
  // Read directly, so that the mute button is right before the first status report arrives.
  muted_ = ctl->Muted();
  refresh_ = new QTimer(this);
  // The only periodic wake-up: the elapsed time in the status line and the row times move on.
  refresh_->start(20'000);
  QObject::connect(refresh_, &QTimer::timeout, this, [this] {
    refreshStatus();
    // Row times show minutes: repaint the rows only when a new minute has begun.
    auto minute = std::chrono::duration_cast<std::chrono::minutes>(now().time_since_epoch()).count();
    // The timer runs every 20 seconds, so ticks at 12:00:10, 12:00:30 and 12:00:50 repaint the
    // rows at most once, and a new minute shows up to about 20 seconds late.
    if (minute != paintedMinute_) {
      paintedMinute_ = minute;
      list_->viewport()->update();
    }
  });
  refreshStatus();
}

void Window::Show() {
  win_->show();
  win_->raise();
  win_->activateWindow();
}

void Window::FeedChanged(feed::Rows rows) {
  post([this, rows = std::move(rows)]() mutable {
    // The rows and the model's reset happen in one step on the window's thread, so no painting
    // falls between them.
    entries_ = std::move(rows);
    empty_->setVisible(entries_.empty());
    refreshList();
  });
}

void Window::Notify(const std::string& title, const std::string& body) {
  post([this, t = QString::fromStdString(title), b = QString::fromStdString(body)] { notifyPaced(t, b); });
}

// The tray's own message, where no notification service answers. (Qt's balloon shows its title and
// text as plain text: the board's words need nothing more.)
void Window::trayMessage(const QString& title, const QString& body) {
  if (desk_) desk_->showMessage(title, body, AppIcon().icon);
}

// A server that reads markup in bodies would render the board's tags: escape them for it.
QString Window::notificationBody(QString body) const {
  // The ampersand must be replaced first: "a<b" becomes "a&lt;b", but in the other order the new
  // ampersand would be escaped again, to "a&amp;lt;b".
  if (bodyMarkup_) body.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
  return body;
}

// Decides through burst_ whether an alert gets its own notification, starts or updates the burst's
// summary, or is held until the next update is allowed.
void Window::notifyPaced(const QString& title, const QString& body) {
  switch (burst_.Add(title.toStdString(), burstClock())) {
    case Burst::Do::Notify:
      notifyNow(title, body);
      break;
    case Burst::Do::Summary:
      summaryID_ = 0;  // a new burst: a new notification
      sendSummary();
      break;
    case Burst::Do::Update:
      sendSummary();
      break;
    case Burst::Do::Wait:
      // A timer already running is left as it is: one update will cover all the alerts added until
      // it fires.
      if (auto due = burst_.NextUpdate(); due && !summaryTimer_->isActive()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - burstClock());
        summaryTimer_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(1)));
      }
      break;
  }
}

// The summary of a burst, in place of the last one while the burst lasts; with the service's
// actions, clicking it shows the window.
void Window::sendSummary() {
  // The texts are read at the time of sending, so a summary that was put off carries the burst's
  // latest state.
  QString title = QString::fromStdString(burst_.Title()), body = QString::fromStdString(burst_.Body());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    trayMessage(title, body);
    return;
  }
  // One call at a time: a second one sent before the first returned its ID would open another
  // notification instead of replacing it.
  if (summaryAsked_) {  // its ID is needed to replace it: send again once it is known
    summaryAgain_ = true;
    return;
  }
  const QString service = "org.freedesktop.Notifications";
  QDBusMessage m = QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
  QString shown = notificationBody(body);
  QStringList actions;
  // The service takes actions as pairs of a key and its label; "default" is the key that
  // ActionListener waits for.
  if (actions_) actions << "default" << "Show the monitor";
  // The D-Bus types must match the method's signature, hence the explicit uint and int. The ID
  // names the notification to replace, with 0 for a new one, and -1 leaves the display time to the
  // service.
  m << QString("Sorvanta Monitor") << uint(summaryID_) << appIconPath_ << title << shown << actions << QVariantMap()
    << int(-1);
  summaryAsked_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* w) {
    // Cleared before anything else, or the repeated sendSummary below would see a call in progress
    // and return.
    summaryAsked_ = false;
    QDBusMessage reply = w->reply();
    if (!w->isError() && !reply.arguments().isEmpty())
      summaryID_ = reply.arguments().first().toUInt();
    else
      trayMessage(title, body);
    w->deleteLater();
    // However many updates came during the call, they lead to one more send. The exchange clears
    // the flag first, so that this send does not cause another by itself.
    if (std::exchange(summaryAgain_, false)) sendSummary();
  });
}

void Window::Status(const client::Status& status, bool muted) {
  post([this, status, muted] {
    status_ = status;
    muted_ = muted;
    refreshStatus();
  });
}

// The labels are built anew, so types no longer reported lose theirs; if a type is listed twice,
// the last label counts. The rows are refreshed because they show these labels.
void Window::TypesChanged(std::vector<protocol::AlertType> types) {
  post([this, types = std::move(types)] {
    std::map<std::string, std::string> labels;
    for (const auto& t : types) labels[t.Type] = t.Label;
    labels_ = std::move(labels);
    refreshList();
  });
}

void Window::SoundProblem(const std::string& problem) {
  post([this, problem] {
    problem_ = problem;
    refreshStatus();
  });
}

// The monitor's own type is answered before the map, so a board's label can't replace it. A type
// without a label is shown by its raw name.
std::string Window::label(const std::string& type) const {
  if (type == "monitor") return "Monitor";
  auto it = labels_.find(type);
  return it != labels_.end() ? it->second : type;
}

// Brings the status area, the mute button and the tray in line with the stored values. It also
// runs before Attach, with an empty board name, and on each tick of the refresh timer.
void Window::refreshStatus() {
  std::string board = ctl_ ? ctl_->Board() : "";
  // Icons change with the state only; redrawing them (the tray's above all) costs more than text.
  bool stateChanged = status_.State != shownState_;
  shownState_ = status_.State;
  if (stateChanged) statusIcon_->setPixmap(StateIcon(status_.State).icon.pixmap(22, 22));
  statusLine_->setText(QString::fromStdString(statusText(board, now(), status_)));
  std::string detail = detailText(muted_, problem_);
  detailLine_->setText(QString::fromStdString(detail));
  detailLine_->setVisible(!detail.empty());
  // The state is part of the test so that the forced first refresh sets the button too, whatever
  // shownMuted_ held.
  if (muted_ != shownMuted_ || stateChanged) {
    shownMuted_ = muted_;
    muteButton_->setText(muted_ ? "Unmute" : "Mute");
    // The button shows what a click will do, not how things are: muted, it offers the sound symbol
    // and "Unmute".
    muteButton_->setIcon(app_.style()->standardIcon(muted_ ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
  }
  if (desk_) {
    if (stateChanged) desk_->setIcon(StateIcon(status_.State).icon);
    trayMute_->setChecked(muted_);
  }
}

void Window::refreshList() { model_->reset(); }

// Opens the page of a row's entry. Rows out of range, such as the -1 of an empty choice, and
// entries without a link open nothing.
void Window::select(int row) {
  // Takes the highlight away but keeps the current row, so Enter can open the same one again.
  list_->clearSelection();
  if (row < 0 || row >= static_cast<int>(entries_.size()) || !ctl_) return;
  const auto& link = entries_[static_cast<size_t>(row)]->Link;
  if (link.empty()) return;
  // The link is resolved against the address of the board now followed; if that gives no page,
  // nothing is opened.
  auto page = protocol::PageURL(ctl_->Board(), link);
  if (page) QDesktopServices::openUrl(QUrl(QString::fromStdString(*page)));
}

void Window::flipMute() {
  // muted_ is not changed here: the new value comes back through Status, and the button and the
  // tray's mark follow it then.
  if (ctl_) ctl_->SetMuted(!muted_);
}

void Window::notifyNow(const QString& title, const QString& body) {
  // Asked without waiting: a blocking D-Bus call would run a nested event loop on this thread.
  // When no notification service answers, the tray's own message stands in.
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = "org.freedesktop.Notifications";
  if (!bus.isConnected()) {
    trayMessage(title, body);
    return;
  }
  QDBusMessage m = QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
  QString shown = notificationBody(body);
  // An ID of 0 and no actions: each of these is a new notification, and clicking it is not
  // answered by the window.
  m << QString("Sorvanta Monitor") << uint(0) << appIconPath_ << title << shown << QStringList() << QVariantMap()
    << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* w) {
    // The tray gets the body as it came, not the escaped one, since it shows plain text.
    if (w->isError()) trayMessage(title, body);
    w->deleteLater();
  });
}

// Hides the window only when a tray icon is there to bring it back. The setting is read at each
// close, so a change counts from the next one.
bool Window::closeRule() {
  if (desk_ && ctl_ && ctl_->Config().KeepInTray) {
    win_->hide();
    return true;
  }
  return false;
}

void Window::openSettings() {
  if (!ctl_) return;
  // At most one settings window: an open one is brought to the front.
  if (settings_) {
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return;
  }
  settings_ = new SettingsWindow(*this);
  settings_->show();
}

// Does nothing when no settings window exists, as deleting a null pointer has no effect.
void Window::closeSettings() { delete settings_.data(); }

QString Window::statusLine() const { return statusLine_->text(); }
// Asks whether the line would show if the window did, so the answer holds while the window is
// hidden in the tray.
QString Window::detailLine() const { return detailLine_->isVisibleTo(win_) ? detailLine_->text() : QString(); }
bool Window::emptyShown() const { return empty_->isVisibleTo(win_); }
QString Window::muteText() const { return muteButton_->text(); }
// Without a tray there is no item, and the answer is false.
bool Window::trayMuteChecked() const { return trayMute_ && trayMute_->isChecked(); }

}  // namespace ui

namespace ui {
SettingsWindow* Window::settings() const { return settings_.data(); }
}  // namespace ui

#include "window.moc"

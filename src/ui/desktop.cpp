#include "ui/desktop.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>
#include <QTimer>
#include <algorithm>

#include "ui/appearance.h"
#include "ui/chart.h"
#include "ui/icons.h"
#include "ui/mainwindow.h"
#include "ui/notifier.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/tray.h"
#include "ui/traywatch.h"
#include "ui/wake.h"

namespace ui {

namespace {

// The first feed change after a quiet moment is shown within a frame of the screen; while alerts
// keep coming, the changes are gathered and shown four times a second. Each showing lays out and
// repaints the whole list (about a millisecond), and a storm read at four steps a second reads
// no worse than at sixty.
constexpr auto kFrame = std::chrono::milliseconds(16), kPace = std::chrono::milliseconds(250);

base::Instant now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

Desktop::Desktop(QApplication& app, std::string version, std::string configDir, const std::string& appearance)
    : app_(app), version_(std::move(version)), configDir_(std::move(configDir)) {
  shown_.Appearance = appearance;
  ApplyAppearance(app_, appearance);
  app_.setWindowIcon(AppIcon().icon);
  win_ = std::make_unique<MainWindow>();
  connect(win_.get(), &MainWindow::muteClicked, this, [this] { flipMute(); });
  connect(win_.get(), &MainWindow::settingsClicked, this, [this] { openSettings(); });
  auto* muteMenu = new QMenu(win_.get());
  addMuteChoices(muteMenu, true);
  win_->setMuteMenu(muteMenu);
  if (TrayWatch::present()) {
    makeTray();
  } else {
    // Started before the panel put up its tray (a common order at login), or on a desktop
    // without one: the dot goes there if one comes.
    auto* watch = new TrayWatch(this);
    connect(watch, &TrayWatch::appeared, this, [this, watch] {
      makeTray();
      win_->setKeepInTray(shown_.KeepInTray);
      if (inTrayWhenItComes_) win_->hide();
      refreshStatus();
      watch->deleteLater();
    });
  }
  notifier_ = new Notifier(this);
  connect(notifier_, &Notifier::showRequested, this, [this] { Show(); });
  connect(notifier_, &Notifier::openRequested, this, [](const QString& page) { QDesktopServices::openUrl(QUrl(page)); });
  connect(notifier_, &Notifier::muteForAnHourRequested, this, [this] {
    auto end = now() + std::chrono::hours(1);
    if (ctl_) (void)ctl_->MuteUntil(base::Time{end, base::local(end).offset});
  });
  connect(notifier_, &Notifier::unanswered, this, [this](const QString& title, const QString& body) {
    if (tray_) tray_->message(title, body);
  });
  frame_ = new QTimer(this);
  frame_->setSingleShot(true);
  connect(frame_, &QTimer::timeout, this, [this] { showFeed(); });
  reader_ = std::make_unique<history::Reader>(configDir_ + "/history.db");
  connect(win_.get(), &MainWindow::searchChanged, this,
          [this](const QString& w, const QString& k, int days) { search(w, k, days); });
  connect(win_.get(), &MainWindow::moreResultsWanted, this, [this] { askPage(true); });
  connect(win_.get(), &MainWindow::exportClicked, this, [this] { chooseExport(); });
  connect(win_.get(), &MainWindow::boardShownChanged, this, [this] { refreshChart(); });
  refreshStatus();
}

Desktop::~Desktop() {
  // Its thread is joined first: nothing it answers can reach a window that is gone.
  if (cancelExport_) *cancelExport_ = true;
  reader_.reset();
  delete exporting_.data();
  delete settings_.data();
}

void Desktop::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

void Desktop::Attach(monitor::Controller* ctl) {
  ctl_ = ctl;
  muted_ = ctl->Muted();
  win_->setChartFolded(ctl->Config().ChartFolded);
  connect(win_.get(), &MainWindow::chartFoldChanged, this, [this](bool folded) { (void)ctl_->SetChartFolded(folded); });
  minute_ = new QTimer(this);
  // The only periodic wake-up: the elapsed time in the status line and the row times move on.
  minute_->start(20'000);
  connect(minute_, &QTimer::timeout, this, [this] {
    watch_->tick();
    refreshStatus();
    win_->minutePassed();
    // The chart moves on at most once a minute, and only when something came in; sooner while it
    // is still hidden, so that the first alerts show it.
    auto since = std::chrono::steady_clock::now() - chartAsked_;
    if (feedMoved_ && (since >= std::chrono::minutes(1) || !win_->chartHasCounts())) refreshChart();
  });
  refreshChart();
  watch_ = new SystemWatch(this);
  connect(watch_, &SystemWatch::sleeping, this, [this] { ctl_->Sleeping(); });
  connect(watch_, &SystemWatch::woke, this, [this] {
    ctl_->Woke();
    refreshStatus();  // the elapsed times and the quiet hours moved on while asleep
  });
  connect(watch_, &SystemWatch::networkBack, this, [this] { ctl_->NetworkBack(); });
  refreshStatus();
}

void Desktop::makeTray() {
  tray_ = new Tray(this);
  connect(tray_, &Tray::showRequested, this, [this] { Show(); });
  connect(tray_, &Tray::muteFlipRequested, this, [this] { flipMute(); });
  connect(tray_, &Tray::settingsRequested, this, [this] { openSettings(); });
  addMuteChoices(tray_->muteMenu(), false);  // "Mute sounds" beside it mutes until unmuted
}

void Desktop::ShowAtStart(bool inTray) {
  if (inTray && tray_) return;
  inTrayWhenItComes_ = inTray;
  Show();
}

void Desktop::Show() {
  win_->show();
  win_->raise();
  win_->activateWindow();
}

void Desktop::FeedChanged(feed::Change change) {
  bool first;
  {
    std::lock_guard lock(feedMu_);
    if (!pending_ || change.reset) {
      pending_ = std::move(change);
    } else {
      auto& added = pending_->added;
      added.insert(added.begin(), change.added.begin(), change.added.end());
      if (added.size() > change.size) added.resize(change.size);  // gone before they were shown
      pending_->size = change.size;
    }
    first = !std::exchange(feedPosted_, true);
  }
  if (first) post([this] { showFeedSoon(); });
}

void Desktop::showFeedSoon() {
  if (frame_->isActive()) return;
  auto since = std::chrono::steady_clock::now() - feedShown_;
  frame_->start(since >= kPace ? kFrame : std::chrono::duration_cast<std::chrono::milliseconds>(kPace - since));
}

void Desktop::showFeed() {
  std::optional<feed::Change> change;
  {
    std::lock_guard lock(feedMu_);
    change = std::exchange(pending_, std::nullopt);
    feedPosted_ = false;
  }
  if (!change) return;
  feedShown_ = std::chrono::steady_clock::now();
  feedMoved_ = true;
  win_->setFeed(*change);
  // A chart still hidden is asked for again soon: the first alerts in the history show it. (The
  // history writes within half a second, so this may come before them; the next change asks again.)
  if (ctl_ && !win_->chartHasCounts() && feedShown_ - chartAsked_ >= std::chrono::seconds(2))
    refreshChart();
}

namespace {

feed::Rows rowsOf(const std::vector<history::Record>& recs) {
  feed::Rows rows;
  rows.reserve(recs.size());
  for (const auto& r : recs)
    rows.push_back(std::make_shared<const feed::Entry>(feed::Entry{r.ID, r.Time, r.Kind, r.Text, r.Link, false, r.Board}));
  return rows;
}

constexpr int kPage = 100;

}  // namespace

void Desktop::search(const QString& words, const QString& kind, int days) {
  ++searchGen_;
  lastSeq_ = 0;
  if (!win_->searching()) return;
  query_ = history::Query{};
  query_.Words = words.toStdString();
  query_.Kind = kind.toStdString();
  query_.Board = win_->boardShown();  // the board the monitor hears, unless another is chosen
  // Days back from the start of today, in local time: "today" begins at midnight.
  if (days > 0) query_.From = startOfDay(now(), days - 1);
  askPage(false);
}

void Desktop::askPage(bool next) {
  if (next && lastSeq_ == 0) return;
  reader_->Ask("search", [this, q = query_, gen = searchGen_, before = next ? lastSeq_ : 0, next,
                          path = configDir_ + "/history.db"](history::Store* store, const base::Error* err) {
    if (!store) {
      std::string problem = ::access(path.c_str(), F_OK) != 0 ? "Nothing in the history yet."
                                                              : "The history cannot be read: " + err->text();
      post([this, gen, problem] {
        if (gen == searchGen_) win_->showSearchProblem(QString::fromStdString(problem));
      });
      return;
    }
    auto rows = store->Search(q, before, kPage);
    post([this, gen, next, rows = std::move(rows)] {
      if (gen != searchGen_) return;
      if (!rows) {
        win_->showSearchProblem(QString::fromStdString("The history cannot be searched: " + rows.error().text()));
        return;
      }
      if (!rows->empty()) lastSeq_ = rows->back().Seq;
      win_->showResults(rowsOf(*rows), next, static_cast<int>(rows->size()) == kPage);
    });
  });
}

void Desktop::refreshChart() {
  chartAsked_ = std::chrono::steady_clock::now();
  feedMoved_ = false;
  reader_->Ask("chart", [this, board = win_->boardShown()](history::Store* store, const base::Error*) {
    auto at = now();
    std::vector<history::Count> counts;
    std::optional<std::vector<std::string>> boards;
    if (store) {
      if (auto c = store->Hourly(at - std::chrono::hours(24 * 31), board)) counts = std::move(*c);
      if (auto b = store->Boards()) boards = std::move(*b);
    }
    post([this, at, board, counts = std::move(counts), boards = std::move(boards)]() mutable {
      if (boards) win_->setBoards(*boards);
      if (board != win_->boardShown()) return;  // another board was chosen meanwhile; its counts come
      win_->setChartShown(!counts.empty());
      win_->chart()->setCounts(std::move(counts), labels_, at);
    });
  });
}

void Desktop::chooseExport() {
  QString path = QFileDialog::getSaveFileName(win_.get(), "Export to a CSV file",
                                              QDir::home().filePath("sorvanta-history.csv"), "CSV files (*.csv)");
  if (!path.isEmpty()) exportTo(path);
}

void Desktop::exportTo(const QString& path) {
  if (exporting_) return;  // one at a time
  exportResult_.clear();
  cancelExport_ = std::make_shared<std::atomic<bool>>(false);
  exporting_ = new QProgressDialog("Exporting the history…", "Cancel", 0, 100, win_.get());
  exporting_->setWindowTitle("Export");
  exporting_->setWindowModality(Qt::WindowModal);
  exporting_->setMinimumDuration(500);
  exporting_->setValue(0);
  connect(exporting_, &QProgressDialog::canceled, this, [cancel = cancelExport_] { *cancel = true; });
  history::Query q = win_->searching() ? query_ : history::Query{};
  q.Board = win_->boardShown();
  reader_->Ask("export", [this, q, file = path.toStdString(), cancel = cancelExport_](history::Store* store,
                                                                                       const base::Error* err) {
    base::Status done;
    if (!store) {
      done = base::fail(*err);
    } else {
      int shownPercent = -1;
      done = history::Export(*store, q, file, [&](int64_t n, int64_t total) {
        int percent = total > 0 ? static_cast<int>(n * 100 / total) : 100;
        if (percent != shownPercent) {
          shownPercent = percent;
          post([this, percent] {
            if (exporting_) exporting_->setValue(percent);
          });
        }
        return !*cancel;
      });
    }
    post([this, done, cancelled = cancel->load()] {
      delete exporting_.data();
      if (done) {
        exportResult_ = "done";
      } else if (cancelled) {
        exportResult_ = "cancelled";
      } else {
        exportResult_ = QString::fromStdString("Could not export the history: " + done.error().text());
        QMessageBox::warning(win_.get(), "Export", exportResult_);
      }
    });
  });
}

void Desktop::SettingsChanged(const monitor::Shown& shown) {
  post([this, shown] {
    if (shown.Appearance != shown_.Appearance) ApplyAppearance(app_, shown.Appearance);
    shown_ = shown;
    win_->setBoard(shown.Board);
    win_->setKeepInTray(tray_ && shown.KeepInTray);
    refreshStatus();
  });
}

void Desktop::Notify(const std::string& title, const std::string& body, const std::string& link) {
  post([this, t = QString::fromStdString(title), b = QString::fromStdString(body), link] {
    // The same rule as a row of the feed: only a page on the board itself.
    QString page;
    if (!link.empty())
      if (auto url = protocol::PageURL(shown_.Board, link)) page = QString::fromStdString(*url);
    notifier_->notify(t, b, page);
  });
}

void Desktop::Status(const client::Status& status, bool muted) {
  post([this, status, muted] {
    status_ = status;
    muted_ = muted;
    refreshStatus();
  });
}

void Desktop::TypesChanged(std::vector<protocol::AlertType> types) {
  post([this, types = std::move(types)] {
    std::map<std::string, std::string> labels;
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const auto& t : types) {
      labels[t.Type] = t.Label;
      // The monitor's own sounds are not rows of the history; its notes are.
      bool own = std::any_of(monitor::monitorTypes().begin(), monitor::monitorTypes().end(),
                             [&](const protocol::AlertType& m) { return m.Type == t.Type; });
      if (!own) kinds.emplace_back(t.Type, t.Label);
    }
    kinds.emplace_back(history::kNoteKind, "Monitor notes");
    labels_ = labels;
    win_->setKinds(kinds);
    win_->resultsModel().setLabels(labels);
    win_->feed().setLabels(std::move(labels));
  });
}

void Desktop::SoundProblem(const std::string& problem) {
  post([this, problem] {
    problem_ = problem;
    refreshStatus();
  });
}

void Desktop::refreshStatus() {
  auto at = now();
  std::string quietUntil;
  if (shown_.Quiet) {
    auto l = base::local(at);
    if (shown_.Quiet->Holds(l.hour * 60 + l.minute)) quietUntil = shown_.Quiet->To;
  }
  win_->setStatus(QString::fromStdString(statusText(shown_.Board, at, status_)),
                  QString::fromStdString(detailText(muted_, shown_.MutedUntil, quietUntil, at, problem_)),
                  status_.State, muted_);
  if (tray_) {
    tray_->setState(status_.State);
    tray_->setMuted(muted_);
  }
}

void Desktop::addMuteChoices(QMenu* menu, bool untilUnmuted) {
  auto forAWhile = [this](std::chrono::minutes d) {
    return [this, d] {
      if (ctl_) (void)ctl_->MuteUntil(base::Time{now() + d, base::local(now() + d).offset});
    };
  };
  menu->addAction("For 15 minutes", this, forAWhile(std::chrono::minutes(15)));
  menu->addAction("For 1 hour", this, forAWhile(std::chrono::hours(1)));
  menu->addAction("For 8 hours", this, forAWhile(std::chrono::hours(8)));
  menu->addAction("Until tomorrow morning", this, [this] {
    auto morning = nextMorning(now());
    if (ctl_) (void)ctl_->MuteUntil(base::Time{morning, base::local(morning).offset});
  });
  if (untilUnmuted)
    menu->addAction("Until I unmute", this, [this] {
      if (ctl_) (void)ctl_->SetMuted(true);
    });
}

void Desktop::flipMute() {
  if (ctl_) (void)ctl_->SetMuted(!muted_);  // a failed save is logged by the controller
}

void Desktop::openSettings() {
  if (!ctl_) return;
  if (!settings_) settings_ = new SettingsWindow(*ctl_, configDir_, version_);
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

void Desktop::closeSettings() { delete settings_.data(); }

QString Desktop::statusLine() const { return win_->statusLine(); }
QString Desktop::detailLine() const { return win_->detailLine(); }
bool Desktop::emptyShown() const { return win_->emptyShown(); }
QString Desktop::muteText() const { return win_->muteText(); }
bool Desktop::trayMuteChecked() const { return tray_ && tray_->muteChecked(); }
QMenu* Desktop::trayMenu() const { return tray_ ? tray_->menu() : nullptr; }
SettingsWindow* Desktop::settings() const { return settings_.data(); }
QListView* Desktop::list() const { return win_->list(); }
std::string Desktop::label(const std::string& type) const { return win_->feed().label(type); }
const feed::Entry& Desktop::entryAt(int row) const { return win_->feed().entry(row); }
int Desktop::rows() const { return win_->feed().size(); }

}  // namespace ui

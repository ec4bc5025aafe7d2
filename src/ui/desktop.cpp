/*
 * Builds the window, history pane and desktop integration, then connects them to the bridge's
 * signals and the controller. Changes come in as bridge signals and are handed on to each part
 * that shows them; the sysop's requests go the other way, to the controller. Trusting a
 * certificate runs on its own thread, which uses the controller and so is joined before the
 * settings window or this object goes. The settings window is made on first use and may be absent
 * at any time.
 */
#include "ui/desktop.h"

#include <QApplication>
#include <QTimer>

#include "ui/appearance.h"
#include "ui/bridge.h"
#include "ui/feedlist.h"
#include "ui/historypane.h"
#include "ui/icons.h"
#include "ui/integration.h"
#include "ui/mainwindow.h"
#include "ui/notifier.h"
#include "ui/boardsection.h"
#include "ui/settings.h"
#include "ui/trustdialog.h"
#include "ui/words.h"

namespace ui {

Desktop::Desktop(QApplication& app, Bridge& bridge, monitor::Controller& ctl, history::Browser& browser,
                 std::string version, std::string configDir)
    : app_(app), bridge_(bridge), ctl_(ctl), version_(std::move(version)), configDir_(std::move(configDir)) {
  loadQtTranslations();
  ApplyAppearance(app_, bridge_.settings().Appearance);
  app_.setWindowIcon(AppIcon().icon);
  auto* live = new FeedList;
  pane_ = new HistoryPane(browser, live);
  win_ = std::make_unique<MainWindow>(pane_, live);
  integration_ = new DesktopIntegration(*win_, ctl_, this);
  // The stored fold is set before the signal is connected, so restoring it is not written back as
  // a change.
  pane_->setChartFolded(ctl_.Config().ChartFolded);
  connect(pane_, &HistoryPane::chartFoldChanged, this, [this](bool folded) { (void)ctl_.SetChartFolded(folded); });
  connect(win_.get(), &MainWindow::settingsClicked, this, [this] { openSettings(); });
  connect(win_.get(), &MainWindow::trustAsked, this, [this](const Offer& o) { askTrust(o); });
  connect(integration_, &DesktopIntegration::settingsRequested, this, [this] { openSettings(); });
  // After a wake the status is refreshed at once rather than at the next timer tick, up to 20
  // seconds later.
  connect(integration_, &DesktopIntegration::woke, &bridge_, &Bridge::refreshStatus);
  wireBridge();
  // The only periodic wake-up: the elapsed time in the status line and the row times move on.
  auto* minute = new QTimer(this);
  // 20'000 ms is three ticks a minute, so a shown time lags the clock by about 20 seconds at most.
  minute->start(20'000);
  connect(minute, &QTimer::timeout, this, [this] {
    integration_->tick();
    bridge_.refreshStatus();
    win_->minutePassed();
    pane_->minutePassed();
  });
  pane_->refreshChart();
  bridge_.refreshStatus();
}

Desktop::~Desktop() {
  // The bridge may outlive its desktop: nothing stays held in it.
  QObject::disconnect(&integration_->notifier(), &Notifier::counting, &bridge_, nullptr);
  // Released only after the disconnect, since a later counting signal could set the hold again.
  bridge_.holdNotifications(false);
  if (trusting_.joinable()) trusting_.join();
  delete trustDialog_.data();
  // The settings window is made without a parent, so nothing else here would delete it.
  delete settings_.data();
  win_.reset();  // the pane first: the history answers it no more before the rest goes
}

void Desktop::wireBridge() {
  connect(&integration_->notifier(), &Notifier::counting, &bridge_, &Bridge::holdNotifications);
  connect(&bridge_, &Bridge::feedChanged, this, [this](const feed::Change& change) {
    win_->setFeed(change);
    pane_->feedMoved();
  });
  connect(&bridge_, &Bridge::statusChanged, this,
          [this](const QString& line, const QString& detail, client::State state, bool muted) {
            win_->setStatus(line, detail, state, muted);
            integration_->setStatus(state, muted);
          });
  connect(&bridge_, &Bridge::boardsChanged, this, [this](const std::vector<BoardLine>& lines) {
    win_->setBoardLines(lines);
    integration_->setBoardLines(lines);
  });
  connect(&bridge_, &Bridge::notified, integration_, &DesktopIntegration::notify);
  connect(&bridge_, &Bridge::typesChanged, this, [this](const std::vector<protocol::AlertType>& types) {
    pane_->setTypes(types);
    // Labels are read back from the pane, so it has to take the new types first.
    win_->feed().setLabels(pane_->labels());
  });
  connect(&bridge_, &Bridge::offersChanged, this, [this](const std::vector<Offer>& offers) {
    win_->setOffers(offers);
    // A settings window opened later gets the current offers from openSettings instead.
    if (settings_) settings_->boards()->setOffers(offers);
  });
  connect(&bridge_, &Bridge::appearanceChanged, this, [this](const std::string& a) { ApplyAppearance(app_, a); });
  connect(&bridge_, &Bridge::settingsChanged, this, [this](const monitor::SettingsView& shown) {
    // With one board, rows and searches name none.
    auto named = shown.Boards.size() > 1 ? shown.Boards : std::vector<monitor::BoardView>{};
    win_->setBoard(shown.Board);
    // shown.Board is passed even when the list is empty: rows that carry no board of their own
    // belong to it.
    win_->feed().setBoardNames(named, shown.Board);
    pane_->setBoard(shown.Board, named);
    integration_->setKeepInTray(shown.KeepInTray);
  });
}

void Desktop::ShowAtStart(bool inTray) { integration_->showAtStart(inTray); }

void Desktop::Show() { integration_->showWindow(); }

void Desktop::historyWritten() { pane_->historyWritten(); }

void Desktop::openSettings() {
  if (!settings_) {
    settings_ = new SettingsWindow(ctl_, configDir_, version_);
    settings_->boards()->setOffers(bridge_.offers());
  }
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

void Desktop::closeSettings() {
  // Blocks the caller until a trust change under way is finished, because its thread still calls
  // the controller. The destructor then finds nothing left to join, and the cleared pointer makes
  // its delete do nothing.
  if (trusting_.joinable()) trusting_.join();
  delete settings_.data();
}

void Desktop::askTrust(const Offer& offer) {
  // A new offer replaces a dialog still open for an earlier one, so at most one is shown.
  delete trustDialog_.data();
  trustDialog_ = new TrustDialog(offer, win_.get());
  trustDialog_->setAttribute(Qt::WA_DeleteOnClose);
  // The offer is captured by value, here and for the thread, because the caller's reference may be
  // gone by the time the sysop accepts.
  connect(trustDialog_, &QDialog::accepted, this, [this, offer] {
    if (trusting_.joinable()) trusting_.join();
    trusting_ = std::jthread([this, offer] { (void)trustCertificate(ctl_, offer.board, offer.certificate); });
  });
  trustDialog_->open();
}

}  // namespace ui

/*
 * Ties the window, the tray, the notifier and the system watch to the controller. What the user
 * picks in a menu, button or notification goes to the controller, and the resulting state comes
 * back through setStatus. The last state, mute, board lines and keep-in-tray wish are stored here
 * even without a tray, so that one appearing later can be brought up to date.
 */
#include "ui/integration.h"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "ui/mainwindow.h"
#include "ui/notifier.h"
#include "ui/text.h"
#include "ui/tray.h"
#include "ui/traywatch.h"
#include "ui/systemwatch.h"
#include "ui/words.h"

namespace ui {

// muted_ starts from the controller because flipMute sends its opposite, and a click may come
// before the first setStatus.
DesktopIntegration::DesktopIntegration(MainWindow& win, monitor::Controller& ctl, QObject* parent)
    : QObject(parent), win_(win), ctl_(ctl), muted_(ctl.Muted()) {
  connect(&win_, &MainWindow::muteClicked, this, [this] { flipMute(); });
  auto* muteMenu = new QMenu(&win_);
  addMuteChoices(muteMenu, true);
  win_.setMuteMenu(muteMenu);
  if (TrayWatch::present()) {
    makeTray();
  } else {
    // Started before the panel put up its tray (a common order at login), or on a desktop
    // without one: the dot goes there if one comes.
    auto* watch = new TrayWatch(this);
    // makeTray goes first, since the two setters after it pass nothing to a tray while tray_ is
    // null. The watch is deleted later because its own signal is still being delivered.
    connect(watch, &TrayWatch::appeared, this, [this, watch] {
      makeTray();
      setKeepInTray(keepInTray_);
      if (inTrayWhenItComes_) win_.hide();
      setStatus(state_, muted_);
      watch->deleteLater();
    });
  }
  notifier_ = new Notifier(this);
  connect(notifier_, &Notifier::showRequested, this, [this] { showWindow(); });
  connect(notifier_, &Notifier::openRequested, this, [](const QString& page) { QDesktopServices::openUrl(QUrl(page)); });
  connect(notifier_, &Notifier::muteForAnHourRequested, this, [this] { muteFor(std::chrono::hours(1)); });
  // tray_ is looked up when the signal comes, so a tray that appeared after the start serves as
  // the fallback too.
  connect(notifier_, &Notifier::unanswered, this, [this](const QString& title, const QString& body) {
    if (tray_) tray_->message(title, body);
  });
  watchSystem();
}

// Hands over the board lines but neither state nor mute: those reach the new tray with the next
// setStatus.
void DesktopIntegration::makeTray() {
  tray_ = new Tray(this);
  connect(tray_, &Tray::showRequested, this, [this] { showWindow(); });
  connect(tray_, &Tray::muteFlipRequested, this, [this] { flipMute(); });
  connect(tray_, &Tray::settingsRequested, this, &DesktopIntegration::settingsRequested);
  addMuteChoices(tray_->muteMenu(), false);  // "Mute sounds" beside it mutes until unmuted
  tray_->setBoardLines(boardLines_);
}

void DesktopIntegration::watchSystem() {
  watch_ = new SystemWatch(this);
  connect(watch_, &SystemWatch::sleeping, this, [this] { ctl_.Sleeping(); });
  // The controller hears of the wake first, so whoever listens to woke() runs after it has dealt
  // with it.
  connect(watch_, &SystemWatch::woke, this, [this] {
    ctl_.Woke();
    emit woke();
  });
  connect(watch_, &SystemWatch::networkBack, this, [this] { ctl_.NetworkBack(); });
}

void DesktopIntegration::showAtStart(bool inTray) {
  if (inTray && tray_) return;
  // True only when the tray was asked for and is not there yet. A start with inTray false leaves
  // the window open when a late tray comes.
  inTrayWhenItComes_ = inTray;
  showWindow();
}

void DesktopIntegration::showWindow() {
  win_.show();
  win_.raise();
  win_.activateWindow();
}

void DesktopIntegration::setStatus(client::State state, bool muted) {
  state_ = state;
  muted_ = muted;
  if (tray_) {
    tray_->setState(state);
    tray_->setMuted(muted);
  }
}

void DesktopIntegration::setBoardLines(const std::vector<BoardLine>& lines) {
  boardLines_.clear();
  // Both places are filled in one call, so a "%2" inside a board's name is shown as it is, not
  // replaced by the line.
  for (const auto& l : lines) boardLines_ << QString("%1: %2").arg(l.name, l.line);
  if (tray_) tray_->setBoardLines(boardLines_);
}

// Keeps the wish apart from what the window is told: without a tray, closing must quit, as a
// hidden window would have no dot to bring it back.
void DesktopIntegration::setKeepInTray(bool keep) {
  keepInTray_ = keep;
  win_.setKeepInTray(tray_ && keep);
}

void DesktopIntegration::notify(const QString& title, const QString& body, const QString& page,
                                const QString& board) {
  notifier_->notify(title, body, page, board);
}

void DesktopIntegration::tick() { watch_->tick(); }

// Leaves muted_ as it is; the new value arrives through setStatus.
void DesktopIntegration::flipMute() {
  (void)ctl_.SetMuted(!muted_);  // a failed save is logged by the controller
}

// The offset is the one in force at the end, not now, which matters when the clocks change during
// the mute.
void DesktopIntegration::muteUntil(base::Instant end) { (void)ctl_.MuteUntil(base::Time{end, base::local(end).offset}); }

void DesktopIntegration::muteFor(std::chrono::minutes d) { muteUntil(base::now().instant + d); }

void DesktopIntegration::addMuteChoices(QMenu* menu, bool untilUnmuted) {
  // The menu is built once, so each action holds only a length and the end is worked out on the
  // click: 15 minutes chosen at 10:00 ends at 10:15.
  auto forAWhile = [this](std::chrono::minutes d) { return [this, d] { muteFor(d); }; };
  menu->addAction(q(tx("For 15 minutes")), this, forAWhile(std::chrono::minutes(15)));
  menu->addAction(q(tx("For 1 hour")), this, forAWhile(std::chrono::hours(1)));
  menu->addAction(q(tx("For 8 hours")), this, forAWhile(std::chrono::hours(8)));
  menu->addAction(q(tx("Until tomorrow morning")), this, [this] { muteUntil(nextMorning(base::now().instant)); });
  if (untilUnmuted)
    menu->addAction(q(tx("Until I unmute")), this, [this] { (void)ctl_.SetMuted(true); });
}

}  // namespace ui

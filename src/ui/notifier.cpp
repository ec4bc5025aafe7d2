#include "ui/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>

#include "ui/icons.h"
#include "ui/words.h"

namespace ui {

namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

std::chrono::milliseconds until(Burst::Clock::time_point t, Burst::Clock::time_point now) {
  return std::max<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(t - now),
                                             std::chrono::milliseconds(1));
}

}  // namespace

Notifier::Notifier(QObject* parent) : QObject(parent), summaryTimer_(new QTimer(this)) {
  // The service takes an icon by path: the application's dot, written once.
  QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!cache.isEmpty() && QDir().mkpath(cache)) {
    QFile f(cache + "/sorvanta-monitor.png");
    if (f.open(QIODevice::WriteOnly)) {
      f.write(AppIcon().png.data(), static_cast<qint64>(AppIcon().png.size()));
      iconPath_ = f.fileName();
    }
  }
  summaryTimer_->setSingleShot(true);
  connect(summaryTimer_, &QTimer::timeout, this, [this] {
    emit counting(false);  // those held come in now, and are in the update
    if (burst_.Due(clock()))
      sendSummary();
    else
      waitForUpdate();  // the clock was not there yet
  });
  askCapabilities();
}

void Notifier::askCapabilities() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kService, kPath, kService, "ActionInvoked", this, SLOT(invoked(uint, QString)));
  auto m = QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusMessage reply = w->reply();
    if (!w->isError() && !reply.arguments().isEmpty()) {
      QStringList caps = reply.arguments().first().toStringList();
      bodyMarkup_ = caps.contains("body-markup");
      actions_ = caps.contains("actions");
    }
    w->deleteLater();
  });
}

void Notifier::invoked(uint id, const QString& key) {
  if (id == 0) return;
  if (key == "default" && id == summaryID_) {
    emit showRequested();
    return;
  }
  auto it = pages_.find(id);
  if (it == pages_.end()) return;  // not one of ours, or long gone
  if (key == "default" && !it->second.isEmpty()) emit openRequested(it->second);
  if (key == "mute-hour") emit muteForAnHourRequested();
}

// A service that reads markup in bodies would render the board's tags: escape them for it.
QString Notifier::shownBody(QString body) const {
  if (bodyMarkup_) body.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
  return body;
}

void Notifier::notify(const QString& title, const QString& body, const QString& page, const QString& board) {
  QString kind = board.isEmpty() ? title : title.mid(board.size() + 2);  // after "main: "
  switch (burst_.Add(kind.toStdString(), clock(), board.toStdString())) {
    case Burst::Do::Notify:
      send(title, body, page);
      break;
    case Burst::Do::Summary:
      summaryID_ = 0;  // a new burst: a new notification
      sendSummary();
      break;
    case Burst::Do::Update:
      sendSummary();
      break;
    case Burst::Do::Wait:
      if (!summaryTimer_->isActive()) waitForUpdate();
      break;
  }
}

void Notifier::waitForUpdate() {
  if (auto due = burst_.NextUpdate()) {
    summaryTimer_->start(until(*due, clock()));
    // Until then a burst goes on counting (its quiet window is longer than an update's pace).
    emit counting(true);
  }
}

void Notifier::send(const QString& title, const QString& body, const QString& page) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    emit unanswered(title, body);
    return;
  }
  // With the service's actions: clicking opens the alert's page (as its row in the feed does), and
  // the sysop can hush the board for an hour from the notification itself.
  QStringList actions;
  if (actions_) {
    if (!page.isEmpty()) actions << "default" << q(tx("Open the page"));
    actions << "mute-hour" << q(tx("Mute for an hour"));
  }
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  m << QString("Sorvanta Monitor") << uint(0) << iconPath_ << title << shownBody(body) << actions << QVariantMap()
    << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  bool withActions = !actions.isEmpty();
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body, page, withActions](QDBusPendingCallWatcher* w) {
    QDBusMessage reply = w->reply();
    if (w->isError()) {
      emit unanswered(title, body);
    } else if (withActions && !reply.arguments().isEmpty()) {
      pages_[reply.arguments().first().toUInt()] = page;
      while (pages_.size() > 64) pages_.erase(pages_.begin());  // the service's IDs rise: the oldest go
    }
    w->deleteLater();
  });
}

// The summary of a burst, in place of the last one while the burst lasts; with the service's
// actions, clicking it shows the window.
void Notifier::sendSummary() {
  QString title = QString::fromStdString(burst_.Title()), body = QString::fromStdString(burst_.Body());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    emit unanswered(title, body);
    return;
  }
  if (summaryAsked_) {  // its ID is needed to replace it: send again once it is known
    summaryAgain_ = true;
    return;
  }
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  QStringList actions;
  if (actions_) actions << "default" << q(tx("Show the monitor"));
  m << QString("Sorvanta Monitor") << uint(summaryID_) << iconPath_ << title << shownBody(body) << actions
    << QVariantMap() << int(-1);
  summaryAsked_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* w) {
    summaryAsked_ = false;
    QDBusMessage reply = w->reply();
    if (!w->isError() && !reply.arguments().isEmpty())
      summaryID_ = reply.arguments().first().toUInt();
    else
      emit unanswered(title, body);
    w->deleteLater();
    if (std::exchange(summaryAgain_, false)) sendSummary();
  });
}

}  // namespace ui

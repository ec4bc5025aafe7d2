#include <time.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QNetworkInformation>
#include <QTimer>

#include "ui/systemwatch.h"
#include "ui/words.h"

namespace ui {

namespace {

// The boot clock runs on while the computer sleeps and the monotonic one stands still: their
// difference is the time spent asleep since boot.
std::chrono::nanoseconds timeAsleep() {
  timespec boot{}, mono{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return std::chrono::seconds(boot.tv_sec - mono.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec - mono.tv_nsec);
}

// Less than this between the clocks is their own drift, not a sleep.
constexpr auto kSleepNoticed = std::chrono::seconds(2);
// How long the sleep lock is kept once a sleep is announced: the link's close and its wait for the
// board's answer (a second at most), well within the login manager's own limit (5 s by default).
constexpr auto kCloseTime = std::chrono::milliseconds(1500);

}  // namespace

SystemWatch::SystemWatch(QObject* parent, std::function<std::chrono::nanoseconds()> asleep)
    : QObject(parent), asleep_(asleep ? std::move(asleep) : timeAsleep), slept_(asleep_()) {
  auto bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    // Connected whether or not the login manager runs yet: it may start later, and its signal then
    // comes all the same.
    loginManager_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    takeSleepLock();
  }
  // NetworkManager only: it says when the network is back; without it the link's own retries
  // carry on as they always did. Asked without waiting, as every call on the system bus here.
  if (bus.isConnected()) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameHasOwner");
    call << QString("org.freedesktop.NetworkManager");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<bool> reply = *w;
      if (reply.isValid() && reply.value()) followNetwork();
      w->deleteLater();
    });
  }
}

void SystemWatch::followNetwork() {
  using NI = QNetworkInformation;
  network_ = NI::loadBackendByName(u"networkmanager") && NI::instance();
  if (network_) {
    reachability_ = static_cast<int>(NI::instance()->reachability());
    connect(NI::instance(), &NI::reachabilityChanged, this, [this](NI::Reachability r) {
      int before = std::exchange(reachability_, static_cast<int>(r));
      // Any step up counts: a board on the local network needs no more than that.
      if (reachability_ > before && r >= NI::Reachability::Local) emit networkBack();
    });
  }
}

// Without a lock the computer may sleep before the close reaches the board. Asked without waiting:
// the answer comes to the event loop.
void SystemWatch::takeSleepLock() {
  auto bus = QDBusConnection::systemBus();
  if (lock_.isValid() || asking_ || !bus.isConnected()) return;
  asking_ = true;
  auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "Inhibit");
  // Where no login manager runs, the bus answers at once that there is none, and starts none.
  call.setAutoStartService(false);
  call << QString("sleep") << QString("Sorvanta Monitor")
       << q(tx("Closing the connection to the board properly before the computer sleeps")) << QString("delay");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    if (reply.isValid()) lock_ = reply.value();
    asking_ = false;
    w->deleteLater();
  });
}

void SystemWatch::prepareForSleep(bool start) {
  if (start) {
    announced_ = true;
    emit sleeping();
    // The close waits a second at most for the board's answer; then the sleep may go on (unless
    // the computer woke meanwhile: a sleep given up, and the lock is still wanted).
    QTimer::singleShot(kCloseTime, this, [this, sleep = ++sleeps_] {
      if (sleep == sleeps_) lock_ = QDBusUnixFileDescriptor();
    });
    return;
  }
  // A wake with no sleep announced before it is no news: the connection stays. (Had the computer
  // slept all the same, the clocks say so at the next tick.)
  if (announced_) woken();
}

void SystemWatch::tick() {
  if (asleep_() - slept_ >= kSleepNoticed) woken();
}

// Once per wake, whichever says it first: the login manager, or the clocks at a tick that came
// before its signal.
void SystemWatch::woken() {
  announced_ = false;
  ++sleeps_;
  takeSleepLock();
  // The sleep is counted now, so that the next tick does not take it for another one.
  slept_ = asleep_();
  emit woke();
}

}  // namespace ui

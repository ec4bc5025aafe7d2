#include <time.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QNetworkInformation>

#include "ui/wake.h"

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

}  // namespace

SystemWatch::SystemWatch(QObject* parent, std::function<std::chrono::nanoseconds()> asleep)
    : QObject(parent), asleep_(asleep ? std::move(asleep) : timeAsleep), slept_(asleep_()) {
  auto bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    // Connected whether or not the login manager runs yet: it may start later, and its signal then
    // comes all the same.
    loginManager_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
  }
  using NI = QNetworkInformation;
  // NetworkManager only: it says when the network is back; without it the link's own retries
  // carry on as they always did.
  if (bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.NetworkManager"))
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

void SystemWatch::prepareForSleep(bool start) {
  if (start) {
    emit sleeping();
    return;
  }
  // The sleep is counted now, so that the next tick does not take it for another one.
  slept_ = asleep_();
  emit woke();
}

void SystemWatch::tick() {
  auto now = asleep_();
  if (now - slept_ < kSleepNoticed) return;
  slept_ = now;
  emit woke();
}

}  // namespace ui

#pragma once
// What the computer says about itself: it is about to sleep, it woke, its network came back. From
// the login manager and the network manager on the system bus where they run; a sleep that
// nobody announced is noticed from the clocks at the next tick.
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <chrono>
#include <functional>

namespace ui {

class SystemWatch : public QObject {
  Q_OBJECT

 public:
  // asleep: the time the computer has spent asleep since boot (tests give their own; none: the
  // clocks').
  explicit SystemWatch(QObject* parent, std::function<std::chrono::nanoseconds()> asleep = {});
  // Looks at the clocks: called on the window's regular tick, so it costs no wake-up of its own.
  void tick();
  bool hearsLoginManager() const { return loginManager_; }
  // Whether the monitor holds the login manager's "delay" lock: a sleep then waits (a moment at
  // most) until the connection is closed.
  bool holdsSleepLock() const { return lock_.isValid(); }
  bool hearsNetwork() const { return network_; }

 signals:
  void sleeping();
  void woke();
  void networkBack();

 private slots:
  void prepareForSleep(bool start);

 private:
  void takeSleepLock();
  void followNetwork();
  void woken();
  bool announced_ = false;        // a sleep was announced and its wake not yet seen
  bool loginManager_ = false;
  QDBusUnixFileDescriptor lock_;  // closing it lets the sleep go on
  bool asking_ = false;           // a lock is asked for and not yet given
  int sleeps_ = 0;                // announced sleeps and wakes, so a late release knows it is late
  bool network_ = false;
  int reachability_ = 0;
  std::function<std::chrono::nanoseconds()> asleep_;
  std::chrono::nanoseconds slept_{};  // the time asleep since boot, at the last look
};

}  // namespace ui

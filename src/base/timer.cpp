#include "base/timer.h"

#include <algorithm>
#include <atomic>

namespace base {

namespace {

// Farther than any timer is meant for, and near enough that adding it to the steady clock's count
// cannot overflow into the past, which would bring a far deadline at once.
constexpr auto kFarthest = std::chrono::hours(24 * 365 * 100);

}  // namespace

Timers::~Timers() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

Timers& Timers::Shared() {
  static Timers shared;
  return shared;
}

void Timers::disarmLocked(OneShot& t) {
  if (t.due_) due_.erase(*t.due_);
  t.due_.reset();
}

void Timers::loop(std::stop_token st) {
  std::unique_lock lock(mu_);
  while (!st.stop_requested()) {
    if (due_.empty()) {
      changed_.wait(lock, st, [&] { return !due_.empty(); });
      continue;
    }
    auto first = due_.begin()->first;
    if (std::chrono::steady_clock::now() < first.first) {
      changed_.wait_until(lock, st, first.first, [&] { return due_.empty() || due_.begin()->first != first; });
      continue;
    }
    OneShot& t = *due_.begin()->second;
    disarmLocked(t);
    std::function<void()> fn = std::exchange(t.fn_, nullptr);
    running_ = t.id_;
    lock.unlock();
    // From here on the timer may be re-armed, stopped or destroyed (from within fn as well): only
    // the copy of its action is touched.
    if (fn) fn();
    fn = nullptr;  // what it holds goes before its timer is told it ended
    lock.lock();
    running_ = 0;
    ran_.notify_all();
  }
}

uint64_t OneShot::nextID() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

OneShot::OneShot() : OneShot(Timers::Shared()) {}

OneShot::OneShot(Timers& on) : timers_(on) {}

OneShot::~OneShot() {
  std::function<void()> fn;  // destroyed after the lock is let go: its captures may take locks
  std::unique_lock lock(timers_.mu_);
  timers_.disarmLocked(*this);
  fn = std::exchange(fn_, nullptr);
  if (std::this_thread::get_id() != timers_.thread_id_)
    timers_.ran_.wait(lock, [&] { return timers_.running_ != id_; });
}

void OneShot::start(std::chrono::nanoseconds d, std::function<void()> fn) {
  std::function<void()> old;
  std::lock_guard lock(timers_.mu_);
  timers_.disarmLocked(*this);
  old = std::exchange(fn_, std::move(fn));
  Timers::Key key{std::chrono::steady_clock::now() + std::clamp<std::chrono::nanoseconds>(d, {}, kFarthest),
                  ++timers_.armed_};
  timers_.due_.emplace(key, this);
  due_ = key;
  if (!timers_.thread_.joinable()) {
    timers_.thread_ = std::jthread([&t = timers_](std::stop_token st) { t.loop(st); });
    timers_.thread_id_ = timers_.thread_.get_id();
  }
  if (timers_.due_.begin()->first == key) timers_.changed_.notify_one();
}

void OneShot::stop() {
  std::function<void()> fn;
  std::lock_guard lock(timers_.mu_);
  timers_.disarmLocked(*this);
  fn = std::exchange(fn_, nullptr);
}

}  // namespace base

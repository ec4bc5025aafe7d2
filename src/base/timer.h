#pragma once
// One-shot timers, all of them on one thread: a monitor of many boards keeps a lost-contact timer
// for each, and a thread apiece made the timers most of the program's threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace base {

class OneShot;

// The thread that runs the timers' actions, in the order of their deadlines. It starts with the
// first timer armed and is joined when the service is destroyed. The actions run one at a time
// with none of the service's locks held, so an action may arm or stop any timer, its own too. An
// action that waits holds up every timer due after it: actions take only locks held briefly (the
// link's, the controller's), and never wait for another thread's work.
class Timers {
 public:
  Timers() = default;
  // Joins the thread. Every timer on the service must be gone before it.
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // The service the program's timers share; its thread is joined at exit.
  static Timers& Shared();

 private:
  friend class OneShot;
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;  // the deadline, then the order armed

  void loop(std::stop_token st);
  void disarmLocked(OneShot& t);

  std::mutex mu_;
  std::condition_variable_any changed_;  // the earliest deadline moved
  std::condition_variable ran_;          // an action ended
  std::map<Key, OneShot*> due_;
  uint64_t armed_ = 0;    // timers armed so far, for the order of equal deadlines
  uint64_t running_ = 0;  // the timer whose action runs now, 0 for none
  std::thread::id thread_id_;
  std::jthread thread_;  // last: stopped and joined before the queue goes
};

class OneShot {
 public:
  OneShot();  // on the shared service
  explicit OneShot(Timers& on);
  // Waits for an action of this timer that is running on another thread, so that nothing it uses
  // goes first: never destroy a timer while holding a lock its action takes.
  ~OneShot();
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  // Arms the timer (replacing an armed one): fn runs on the timers' thread after d.
  void start(std::chrono::nanoseconds d, std::function<void()> fn);
  // Disarms it: once stop returns, no action of an earlier start begins. An action already
  // begun is not waited for, since it may be waiting for a lock the caller holds; an action
  // that takes such a lock checks under it whether it is still wanted.
  void stop();

 private:
  friend class Timers;
  static uint64_t nextID();

  Timers& timers_;
  const uint64_t id_ = nextID();
  std::optional<Timers::Key> due_;  // its place in the queue while armed
  std::function<void()> fn_;
};

}  // namespace base

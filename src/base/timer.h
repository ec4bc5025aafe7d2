#pragma once
// A one-shot timer with a thread of its own, for actions that must happen while every other
// thread is busy or blocked (the lost-contact timer, the state-save timer).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace base {

class OneShot {
 public:
  OneShot() = default;
  // Joins the timer's thread: never destroy it while holding a lock that the action takes.
  ~OneShot();
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  // Arms the timer (replacing an armed one): fn runs on the timer's thread after d.
  void start(std::chrono::nanoseconds d, std::function<void()> fn);
  // Disarms it. Never waits: an action that is already running runs to its end, so actions must
  // check for themselves whether they are still wanted.
  void stop();

 private:
  void loop(std::stop_token st);
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> fn_;
  std::jthread thread_;
};

}  // namespace base

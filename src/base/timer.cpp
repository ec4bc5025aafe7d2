#include "base/timer.h"

namespace base {

OneShot::~OneShot() {
  if (thread_.joinable()) {
    thread_.request_stop();
    cv_.notify_all();
    thread_.join();
  }
}

void OneShot::start(std::chrono::nanoseconds d, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  due_ = std::chrono::steady_clock::now() + d;
  fn_ = std::move(fn);
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token st) { loop(st); });
  cv_.notify_all();
}

void OneShot::stop() {
  std::lock_guard lock(mu_);
  due_.reset();
  fn_ = nullptr;
  cv_.notify_all();
}

void OneShot::loop(std::stop_token st) {
  std::unique_lock lock(mu_);
  while (!st.stop_requested()) {
    if (!due_) {
      cv_.wait(lock, st, [&] { return due_.has_value(); });
      continue;
    }
    auto due = *due_;
    if (cv_.wait_until(lock, st, due, [&] { return !due_ || *due_ != due; })) continue;
    if (st.stop_requested()) break;
    auto fn = std::move(fn_);
    fn_ = nullptr;
    due_.reset();
    lock.unlock();
    if (fn) fn();
    lock.lock();
  }
}

}  // namespace base

#pragma once
// Records what the board link hands its handler, and waits (bounded) for what a test expects.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "client/client.h"

namespace testsupport {

class Recorder {
 public:
  client::Handler handler() {
    return [this](const client::Event& e) {
      std::lock_guard l(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  std::vector<client::Event> events() {
    std::lock_guard l(mu_);
    return events_;
  }
  // Waits until pred holds for the events so far; false after the timeout.
  bool waitFor(const std::function<bool(const std::vector<client::Event>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, timeout, [&] { return pred(events_); });
  }
  bool waitCount(client::Kind kind, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([&](const auto& ev) { return count(ev, kind) >= n; }, timeout);
  }
  static size_t count(const std::vector<client::Event>& ev, client::Kind kind) {
    size_t n = 0;
    for (const auto& e : ev) n += e.Kind == kind;
    return n;
  }
  std::vector<client::Event> ofKind(client::Kind kind) {
    std::vector<client::Event> out;
    for (const auto& e : events())
      if (e.Kind == kind) out.push_back(e);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<client::Event> events_;
};

// Runs the link on a thread of its own; stopping (or destruction) cancels it and joins.
class Link {
 public:
  explicit Link(client::Options opt) : thread_([opt](std::stop_token st) { client::Run(st, opt); }) {}
  // Cancels and waits; gives how long Run took to return.
  std::chrono::milliseconds stop() {
    auto start = std::chrono::steady_clock::now();
    thread_.request_stop();
    thread_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

 private:
  std::jthread thread_;
};

}  // namespace testsupport

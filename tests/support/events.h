#pragma once
// Records what the board link hands its handler, and waits (bounded) for what a test expects.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "client/link.h"

namespace testsupport {

// The link's events as one flat record, so that a test can read a mixed run of them by position.
// Kind is the record's place in client::Event.
enum Kind : int { KindStatus = 0, KindHello = 1, KindGap = 2, KindAlert = 3, KindCaughtUp = 4, KindError = 5 };

struct Event {
  testsupport::Kind Kind = KindStatus;
  client::Status Status;
  protocol::Message Hello;
  protocol::Alert Alert;
  bool Replay = false;
  bool Quiet = false;
  int Count = 0;
  std::string Oldest;
  std::string Latest;
  bool WentBack = false;
  std::string Error;
  std::string Message;
  // When the handler was handed it: a status's Retry was worked out before this, so Retry - At is
  // at most the delay chosen however slow the machine.
  base::Instant At{};
};

inline Event Flat(const client::Event& link) {
  Event e;
  e.Kind = static_cast<Kind>(link.index());
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, client::StatusEvent>) {
          e.Status = r.Status;
        } else if constexpr (std::is_same_v<R, client::HelloEvent>) {
          e.Hello = r.Hello;
        } else if constexpr (std::is_same_v<R, client::GapEvent>) {
          e.Oldest = r.Oldest;
        } else if constexpr (std::is_same_v<R, client::AlertEvent>) {
          e.Alert = r.Alert;
          e.Replay = r.Replay;
          e.Quiet = r.Quiet;
        } else if constexpr (std::is_same_v<R, client::CaughtUpEvent>) {
          e.Count = r.Count;
          e.Quiet = r.Quiet;
          e.Latest = r.Latest;
          e.WentBack = r.WentBack;
        } else {
          static_assert(std::is_same_v<R, client::ErrorEvent>);
          e.Error = r.Error;
          e.Message = r.Message;
        }
      },
      link);
  return e;
}

class Recorder {
 public:
  client::Handler handler() {
    return [this](const client::Event& e) {
      auto flat = Flat(e);
      flat.At = std::chrono::time_point_cast<base::Instant::duration>(std::chrono::system_clock::now());
      std::lock_guard l(mu_);
      events_.push_back(std::move(flat));
      cv_.notify_all();
    };
  }
  std::vector<Event> events() {
    std::lock_guard l(mu_);
    return events_;
  }
  // Waits until pred holds for the events so far; false after the timeout.
  bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, timeout, [&] { return pred(events_); });
  }
  bool waitCount(Kind kind, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([&](const auto& ev) { return count(ev, kind) >= n; }, timeout);
  }
  static size_t count(const std::vector<Event>& ev, Kind kind) {
    size_t n = 0;
    for (const auto& e : ev) n += e.Kind == kind;
    return n;
  }
  std::vector<Event> ofKind(Kind kind) {
    std::vector<Event> out;
    for (const auto& e : events())
      if (e.Kind == kind) out.push_back(e);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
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

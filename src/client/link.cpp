#include <mutex>

#include "base/text.h"
#include "base/timer.h"
#include "client/client.h"
#include "client/failure.h"
#include "client/retry.h"
#include "client/session.h"

namespace client {

using namespace std::chrono_literals;
using detail::failKind;
using detail::Transport;

std::string String(State s) {
  switch (s) {
    case NotSetUp: return "not set up";
    case Connecting: return "connecting";
    case Connected: return "connected";
    case Lost: return "lost";
    case Stopped: return "stopped";
  }
  return "";
}

bool OutOfContact(State s) { return s == Lost || s == Stopped; }

Options defaults(Options o) {
  auto orDefault = [](Duration& d, Duration def) {
    if (d <= Duration::zero()) d = def;
  };
  if (o.UserAgent.empty()) o.UserAgent = "sorvanta-monitor";
  orDefault(o.HeartbeatTimeout, 35s);
  orDefault(o.LostAfter, 30s);
  orDefault(o.DialTimeout, 15s);
  orDefault(o.MinBackoff, 1s);
  orDefault(o.MaxBackoff, 60s);
  orDefault(o.SlowBackoff, 300s);
  orDefault(o.StableAfter, 20s);
  if (o.Recent < 0) o.Recent = 0;
  if (!o.Handler) o.Handler = [](const Event&) {};
  return o;
}

namespace {

base::Instant now() { return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()); }

class Runner {
 public:
  explicit Runner(Options opt) : opt_(std::move(opt)), transport_(opt_.ExtraCAFile) {
    if (protocol::ValidID(opt_.After)) setLast(opt_.After);
    transport_.closeOnCancel(1000, "monitor closing");
  }

  // Joined here, after run() has stopped it under the lock, so no action is left to fire.
  ~Runner() = default;

  void cancel() { transport_.cancel(); }

  void run() {
    std::unique_lock lock(mu_);
    if (opt_.Board.empty() || opt_.Token.empty()) {
      setStatus(Status{NotSetUp, now(), "", {}, "", ""});
      lock.unlock();
      transport_.waitCancelled();
      return;
    }
    status_ = Status{Connecting, now(), "", {}, "", ""};
    armLost();
    setStatus(status_);
    lock.unlock();
    struct StopLost {
      Runner& r;
      ~StopLost() {
        std::lock_guard l(r.mu_);
        r.stopLost();
      }
    } stopOnExit{*this};

    int attempt = 0;
    for (;;) {
      auto [connected, failure] = session();
      if (transport_.cancelled()) return;
      failKind kind = detail::kindOf(failure);
      if (connected >= opt_.StableAfter) attempt = 0;
      Duration wait{};
      if (kind == detail::failFinal) {
        stopping(failure);
        return;
      }
      if (kind == detail::failSlow) {
        wait = opt_.SlowBackoff;
      } else {
        wait = detail::backoff(attempt, opt_.MinBackoff, opt_.MaxBackoff);
        ++attempt;
      }
      lock.lock();
      outOfContact(failure.text(), now() + wait);
      lock.unlock();
      if (!transport_.sleep(wait)) return;
    }
  }

 private:
  void emit(const Event& e) { opt_.Handler(e); }

  void setStatus(const Status& s) {
    status_ = s;
    Event e;
    e.Kind = KindStatus;
    e.Status = s;
    emit(e);
  }

  void armLost() {
    uint64_t g = ++gen_;
    lostTimer_.start(opt_.LostAfter, [this, g] {
      std::lock_guard lock(mu_);
      if (gen_ != g || status_.State != Connecting) return;
      Status s = status_;
      s.State = Lost;
      setStatus(s);
    });
  }

  void stopLost() {
    ++gen_;
    lostTimer_.stop();
  }

  void outOfContact(const std::string& reason, base::Instant retry) {
    Status s = status_;
    if (s.State == NotSetUp || s.State == Connected) {
      s = Status{Connecting, now(), "", {}, "", ""};
      armLost();
    }
    s.Reason = reason;
    s.Retry = retry;
    setStatus(s);
  }

  void stopping(const base::Error& failure) {
    {
      std::lock_guard lock(mu_);
      base::Instant since = status_.Since;
      if (status_.State == NotSetUp || status_.State == Connected) since = now();
      stopLost();
      setStatus(Status{Stopped, since, failure.text(), {}, "", ""});
    }
    transport_.waitCancelled();
  }

  protocol::Resume resumeFor(bool& quiet, bool& fromZero) const {
    quiet = fromZero = false;
    protocol::Resume r;
    if (!lastID_.empty()) {
      r.After = lastID_;
    } else if (sawEmpty_) {
      r.After = "0-0";
      fromZero = true;
    } else if (opt_.Recent > 0) {
      r = protocol::ResumeRecent(opt_.Recent);
      quiet = true;
    }
    return r;
  }

  // One connection: how long it stayed up after its hello, and the failure that ended it.
  std::pair<Duration, base::Error> session() {
    detail::Session session(transport_, opt_);
    auto h = session.open();
    if (!h) return {Duration::zero(), h.error()};
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start); };

    bool quiet, fromZero;
    protocol::Resume request;
    {
      std::lock_guard lock(mu_);
      stopLost();
      // The name and version are shown in one line: a board cannot make them a page long.
      setStatus(Status{Connected, now(), "", {}, base::cut(h->Board, 200), base::cut(h->Version, 50)});
      Event e;
      e.Kind = KindHello;
      e.Hello = *h;
      emit(e);
      request = resumeFor(quiet, fromZero);
    }
    if (auto r = session.resume(request); !r) return {elapsed(), r.error()};

    bool replay = true;
    int count = 0;
    for (;;) {
      auto next = session.next();
      if (!next) {
        if (transport_.cancelled()) {
          session.close(1000, "monitor closing");
          return {elapsed(), base::Error("operation cancelled", detail::errCancelled)};
        }
        return {elapsed(), next.error()};
      }
      std::lock_guard lock(mu_);
      if (!*next) {
        Event e;
        e.Kind = KindError;
        e.Error = "unreadable";
        e.Message = "A message from the board this monitor could not read";
        emit(e);
        continue;
      }
      handle(**next, replay, count, quiet, fromZero);
    }
  }

  void handle(protocol::Message& m, bool& replay, int& count, bool quiet, bool fromZero) {
    if (m.Type == "alert") {
      const protocol::Alert& a = *m.Alert;
      // The place's numbers are kept beside it: this runs for every alert of a flood.
      auto numbers = protocol::IDNumbers(a.ID);
      if (lastNumbers_ && (!numbers || *numbers <= *lastNumbers_)) return;
      lastID_ = a.ID;
      lastNumbers_ = numbers;
      if (replay) ++count;
      Event e;
      e.Kind = KindAlert;
      e.Alert = std::move(*m.Alert);
      e.Replay = replay;
      e.Quiet = quiet && replay;
      emit(e);
    } else if (m.Type == "caught_up") {
      if (!replay) return;
      Event e;
      e.Kind = KindCaughtUp;
      bool newestValid = protocol::ValidID(m.Latest);
      // An empty board says nothing about its numbers (it may have let old alerts go); a newest
      // below the place means every later alert would be dropped as old, for good.
      if (newestValid && !lastID_.empty() && protocol::CompareIDs(m.Latest, lastID_) < 0) {
        e.WentBack = true;
        setLast(m.Latest);
      } else if (newestValid && (lastID_.empty() || protocol::CompareIDs(m.Latest, lastID_) > 0)) {
        setLast(m.Latest);
      }
      if (lastID_.empty()) sawEmpty_ = true;
      e.Count = count;
      e.Quiet = quiet;
      e.Latest = lastID_;
      emit(e);
      replay = false;
    } else if (m.Type == "gap") {
      if (fromZero) return;
      Event e;
      e.Kind = KindGap;
      e.Oldest = m.Oldest;
      emit(e);
    } else if (m.Type == "error") {
      Event e;
      e.Kind = KindError;
      e.Error = m.Error;
      e.Message = m.Message;
      emit(e);
    }
  }

  void setLast(const std::string& id) {
    lastID_ = id;
    lastNumbers_ = protocol::IDNumbers(id);
  }

  Options opt_;
  std::mutex mu_;
  Status status_;
  std::string lastID_;
  std::optional<std::pair<uint64_t, uint64_t>> lastNumbers_;  // of lastID_
  bool sawEmpty_ = false;
  uint64_t gen_ = 0;
  Transport transport_;
  base::OneShot lostTimer_;  // last: its thread is joined first, with no lock held
};

}  // namespace

void Run(std::stop_token stop, Options opt) {
  Runner r(defaults(std::move(opt)));
  std::stop_callback onStop(stop, [&r] { r.cancel(); });
  r.run();
}

}  // namespace client

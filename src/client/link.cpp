#include <mutex>

#include "base/i18n.h"
#include "base/text.h"
#include "base/timer.h"
#include "client/link.h"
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

void Control::Ask(Request r) {
  std::lock_guard lock(mu_);
  if (to_) to_(r);
}

void Control::Attach(std::function<void(Request)> to) {
  std::lock_guard lock(mu_);
  to_ = std::move(to);
}

void Control::Detach() {
  std::lock_guard lock(mu_);
  to_ = nullptr;
}

namespace {

// A pause waits for the wake at most this long of the computer's waking time (the steady clock
// stands still while it sleeps): a wake that is never reported must not leave the link silent.
constexpr auto kPauseLimit = 60s;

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
      setStatus(Status{NotSetUp, base::nowInstant(), "", {}, "", ""});
      lock.unlock();
      transport_.waitCancelled();
      return;
    }
    status_ = Status{Connecting, base::nowInstant(), "", {}, "", ""};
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
      if (Asked a = takeRequest(); a != Asked::Nothing) {
        if (a == Asked::ToPause && !pause()) return;
        attempt = delaysAfter(a, attempt + 1);
        reconnecting();
        continue;
      }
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
      outOfContact(failure.text(), base::nowInstant() + wait, transport_.refused());
      lock.unlock();
      setPhase(Phase::Waiting);
      if (transport_.sleep(wait)) continue;
      if (transport_.cancelled()) return;
      Asked a = takeRequest();
      if (a == Asked::ToPause && !pause()) return;
      attempt = delaysAfter(a, attempt);
      reconnecting();
    }
  }

  void ask(Control::Request r) {
    std::lock_guard lock(reqMu_);
    switch (r) {
      case Control::Pause:
        pauseAsked_ = true;
        nowAsked_ = reconnectAsked_ = false;
        if (phase_ != Phase::Paused) transport_.interrupt();
        break;
      case Control::ConnectNow:
        // A connection that is up stays, and the request is not kept for its end, which may come
        // much later (its failure is then said and waited out as any other); a dial under way goes
        // on, and its failure is not waited out. Up and being closed for a sleep, it is the wake.
        if (phase_ == Phase::Up && !pauseAsked_) break;
        pauseAsked_ = false;
        nowAsked_ = true;
        if (phase_ == Phase::Waiting || phase_ == Phase::Paused) transport_.interrupt();
        break;
      case Control::Reconnect:
        pauseAsked_ = false;
        nowAsked_ = reconnectAsked_ = true;
        transport_.interrupt();
        break;
    }
  }

 private:
  void emit(const Event& e) { opt_.Handler(e); }

  void setStatus(const Status& s) {
    status_ = s;
    emit(StatusEvent{s});
  }

  void armLost() {
    uint64_t g = ++gen_;
    lostArmed_ = true;
    lostTimer_.start(opt_.LostAfter, [this, g] {
      std::lock_guard lock(mu_);
      if (gen_ != g) return;
      lostArmed_ = false;
      if (status_.State != Connecting) return;
      Status s = status_;
      s.State = Lost;
      // Lost before any attempt failed (a board that answered the upgrade and then said nothing):
      // the limit that passed is the reason.
      if (s.Reason.empty()) s.Reason = base::tf("No answer from the board within %s", base::compact(opt_.LostAfter));
      setStatus(s);
    });
  }

  void stopLost() {
    ++gen_;
    lostTimer_.stop();
    lostArmed_ = false;
  }

  enum class Phase { Dialling, Up, Waiting, Paused };
  enum class Asked { Nothing, ToPause, ToConnect, ToReconnect };

  // The attempt count for the delays after what was asked: a wake or a sleep starts them again;
  // a network's return only cuts a wait short, so that a flapping network keeps them growing.
  static int delaysAfter(Asked a, int attempt) { return a == Asked::ToConnect ? attempt : 0; }

  void setPhase(Phase p) {
    std::lock_guard lock(reqMu_);
    phase_ = p;
    // A Now for an open connection is not kept for its end, which may come much later.
    if (p == Phase::Up) nowAsked_ = false;
    // One asked for while the last attempt was failing ends the wait it was not yet in.
    if ((p == Phase::Waiting && (nowAsked_ || pauseAsked_)) || (p == Phase::Paused && nowAsked_))
      transport_.interrupt();
  }

  // What was asked since the last look, cleared with the interrupt that came with it; under the
  // requests' lock, so that a request after this look interrupts the next wait.
  Asked takeRequest() {
    std::lock_guard lock(reqMu_);
    transport_.clearInterrupt();
    Asked a = pauseAsked_       ? Asked::ToPause
              : reconnectAsked_ ? Asked::ToReconnect
              : nowAsked_       ? Asked::ToConnect
                                : Asked::Nothing;
    pauseAsked_ = nowAsked_ = reconnectAsked_ = false;
    return a;
  }

  // Before the computer sleeps: the connection is closed (by the interrupt), the lost timer stops,
  // and the link waits for the wake. False when the link is stopped meanwhile.
  bool pause() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        stopLost();
        Status s = status_;
        if (s.State == Connected) s = Status{Connecting, base::nowInstant(), "", {}, "", ""};
        s.Retry = {};
        if (s != status_) setStatus(s);
      }
      setPhase(Phase::Paused);
      if (transport_.sleep(kPauseLimit)) return true;
      if (transport_.cancelled()) return false;
      if (takeRequest() != Asked::ToPause) return true;
    }
  }

  // Connecting at once, asked from outside: "connecting" as usual, with its lost timer.
  void reconnecting() {
    std::lock_guard lock(mu_);
    Status s = status_;
    if (s.State == Connected) s = Status{Connecting, base::nowInstant(), "", {}, "", ""};
    s.Retry = {};
    if (s.State == Connecting && !lostArmed_) armLost();
    if (s != status_) setStatus(s);
  }

  void outOfContact(const std::string& reason, base::Instant retry, const Certificate& refused) {
    Status s = status_;
    if (s.State == NotSetUp || s.State == Connected) {
      s = Status{Connecting, base::nowInstant(), "", {}, "", ""};
      armLost();
    }
    s.Reason = reason;
    s.Retry = retry;
    s.Certificate = refused;
    setStatus(s);
  }

  void stopping(const base::Error& failure) {
    {
      std::lock_guard lock(mu_);
      base::Instant since = status_.Since;
      if (status_.State == NotSetUp || status_.State == Connected) since = base::nowInstant();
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
    setPhase(Phase::Dialling);
    detail::Session session(transport_, opt_);
    auto h = session.open();
    if (!h) return {Duration::zero(), h.error()};
    setPhase(Phase::Up);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start); };

    bool quiet, fromZero;
    protocol::Resume request;
    {
      std::lock_guard lock(mu_);
      stopLost();
      // The name and version are shown in one line: a board cannot make them a page long.
      setStatus(Status{Connected, base::nowInstant(), "", {}, base::cut(h->Board, 200), base::cut(h->Version, 50)});
      emit(HelloEvent{*h});
      request = resumeFor(quiet, fromZero);
    }
    if (auto r = session.resume(request); !r) return {elapsed(), r.error()};

    bool replay = true;
    int count = 0;
    for (;;) {
      auto next = session.next(msg_);
      if (!next) {
        if (transport_.cancelled() || transport_.interrupted()) {
          session.close(1000, "monitor closing");
          return {elapsed(), base::Error("operation cancelled", detail::errCancelled)};
        }
        return {elapsed(), next.error()};
      }
      std::lock_guard lock(mu_);
      if (!*next) {
        emit(ErrorEvent{"unreadable", "A message from the board this monitor could not read"});
        continue;
      }
      handle(msg_, replay, count, quiet, fromZero);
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
      // One event for every alert, its alert swapped with the message's: the strings go round
      // between the two and are never made again.
      auto& e = std::get<AlertEvent>(alert_);
      swap(e.Alert, *m.Alert);
      e.Replay = replay;
      e.Quiet = quiet && replay;
      emit(alert_);
    } else if (m.Type == "caught_up") {
      if (!replay) return;
      CaughtUpEvent e;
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
      emit(GapEvent{m.Oldest});
    } else if (m.Type == "error") {
      emit(ErrorEvent{m.Error, m.Message});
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
  protocol::Message msg_;  // the message read last, its room kept for the next
  Event alert_{AlertEvent{}};  // the event of every alert
  uint64_t gen_ = 0;
  bool lostArmed_ = false;
  std::mutex reqMu_;  // a leaf, for the requests from outside
  Phase phase_ = Phase::Dialling;
  bool pauseAsked_ = false, nowAsked_ = false, reconnectAsked_ = false;
  Transport transport_;
  base::OneShot lostTimer_;  // last: destroyed first, waiting for a running action with no lock held
};

}  // namespace

void Run(std::stop_token stop, Options opt) {
  std::shared_ptr<Control> control = opt.Control;
  Runner r(defaults(std::move(opt)));
  std::stop_callback onStop(stop, [&r] { r.cancel(); });
  if (control) control->Attach([&r](Control::Request q) { r.ask(q); });
  r.run();
  if (control) control->Detach();
}

}  // namespace client

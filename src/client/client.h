#pragma once
// The board link: keeps the monitor in touch with one board, passes on every alert once and in
// order, reconnects with growing delays, and tells everything to one handler as events.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "protocol/protocol.h"

namespace client {

using Duration = std::chrono::nanoseconds;

// The connection's state; a fixed underlying type, so that any number is a value (an unknown one
// has no text).
enum State : int { NotSetUp = 0, Connecting = 1, Connected = 2, Lost = 3, Stopped = 4 };
std::string String(State s);  // "not set up", "connecting", ...; empty for any other value
bool OutOfContact(State s);   // Lost and Stopped

struct Status {
  client::State State = NotSetUp;
  base::Instant Since{};
  std::string Reason;
  base::Instant Retry{};  // the zero instant when no retry is pending
  std::string Board;
  std::string Version;
  bool operator==(const Status&) const = default;
};

enum Kind : int { KindStatus = 0, KindHello = 1, KindGap = 2, KindAlert = 3, KindCaughtUp = 4, KindError = 5 };

struct Event {
  client::Kind Kind = KindStatus;
  client::Status Status;
  protocol::Message Hello;
  protocol::Alert Alert;
  bool Replay = false;
  bool Quiet = false;
  int Count = 0;
  std::string Oldest;
  // At the catch-up: the link's place after it, and whether the board's newest identifier was
  // lower than the place it resumed from (its history went back, as after a restore).
  std::string Latest;
  bool WentBack = false;
  std::string Error;
  std::string Message;
};

using Handler = std::function<void(const Event&)>;

// Requests to a running link from outside, from any thread: the computer's sleep and wake, the
// network's return. One Control serves one link after another; with no link running, a request
// is dropped.
class Control {
 public:
  enum Request {
    Pause,  // the computer is about to sleep: close the connection properly and wait, no lost timer
    Now,    // connect at once: ends a pause or a wait between attempts
    Fresh,  // Now, and also ends a connection or a dial under way (after a wake it may be dead)
  };
  void Ask(Request r);

  // For the link itself: where requests go while it runs.
  void Attach(std::function<void(Request)> to);
  void Detach();

 private:
  std::mutex mu_;
  std::function<void(Request)> to_;
};

struct Options {
  std::string Board;
  std::string Token;
  std::string UserAgent;
  std::string After;
  int Recent = 0;
  Duration HeartbeatTimeout{};
  Duration LostAfter{};
  Duration DialTimeout{};
  Duration MinBackoff{};
  Duration MaxBackoff{};
  Duration SlowBackoff{};
  Duration StableAfter{};
  client::Handler Handler;
  // A PEM file of certificate authorities to trust besides the system's (for a board with a
  // private CA, and for tests). Verification itself can never be turned off.
  std::string ExtraCAFile;
  std::shared_ptr<client::Control> Control;  // none: no requests from outside
};

// Options with every zero, negative or empty field replaced by its default.
Options defaults(Options o);

// Runs the link until the token is stopped; returns only when everything it started has ended.
void Run(std::stop_token stop, Options opt);

struct CheckResult {
  protocol::Message hello;
  std::vector<protocol::Alert> alerts;
  std::optional<base::Error> error;
};
// One attempt: connect, ask for the last `recent` alerts, read until the catch-up. `limit` bounds
// the whole check.
CheckResult Check(std::stop_token stop, int recent, Options opt, Duration limit);

}  // namespace client

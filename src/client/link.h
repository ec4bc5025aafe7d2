#pragma once
// The board link: keeps the monitor in touch with one board, passes on every alert once and in
// order, reconnects with growing delays, and tells everything to one handler as events.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "client/certificate.h"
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
  // The board's certificate when the last attempt refused it for its issuer or its name, or for
  // not being the one trusted before: what the sysop may choose to trust. Empty otherwise.
  client::Certificate Certificate{};
  bool operator==(const Status&) const = default;
};

// What the link tells its handler: one record per kind of event, in one std::variant. Every
// event comes on the link's thread, one at a time, in the order things happened, with the link's
// own lock held: the handler returns soon and never waits on the link.

// Comes when the connection's state changes, and when a reason or a retry time does: first of
// every run (Connecting, or NotSetUp without a board or a token), and Stopped when the link gives
// up for good. Promises the whole status, not a difference; Board and Version only while
// Connected.
struct StatusEvent {
  client::Status Status;
};

// Comes once per connection, after the status that says Connected and before any alert of that
// connection. Promises the board's hello as it came: its name, version and kinds of alert, all
// board text, unchecked for length.
struct HelloEvent {
  protocol::Message Hello;
};

// Comes when the board says it let alerts go between the place the link asked from and its
// oldest (never when the link starts from nothing). Promises the oldest identifier the board
// still has, as the board wrote it.
struct GapEvent {
  std::string Oldest;
};

// Comes for every alert newer than the last one passed on, once and in order, across
// reconnections. Promises an identifier later than any before it. Replay: it came in the
// catch-up, not live; Quiet: a catch-up of history on a first connection, not missed alerts.
// The link reuses one record for every alert: a handler that keeps the alert copies it.
struct AlertEvent {
  protocol::Alert Alert;
  bool Replay = false;
  bool Quiet = false;
};

// Comes once per connection, when the board says the catch-up is over; every alert after it is
// live. Promises how many alerts the catch-up brought (Count), whether it was the quiet one of a
// first connection, and the link's place after it (Latest). WentBack: the board's newest
// identifier was lower than the place it resumed from (its history went back, as after a
// restore); the place is the board's newest from then on.
struct CaughtUpEvent {
  int Count = 0;
  bool Quiet = false;
  std::string Latest;
  bool WentBack = false;
};

// Comes when the board says something went wrong (Error its code, Message its sentence), or
// sends a message the monitor cannot read ("unreadable"). Promises nothing about the connection:
// the link carries on, and a status event follows if it ends.
struct ErrorEvent {
  std::string Error;
  std::string Message;
};

using Event = std::variant<StatusEvent, HelloEvent, GapEvent, AlertEvent, CaughtUpEvent, ErrorEvent>;

using Handler = std::function<void(const Event&)>;

// Requests to a running link from outside, from any thread: the computer's sleep and wake, the
// network's return. One Control serves one link after another; with no link running, a request
// is dropped.
class Control {
 public:
  enum Request {
    Pause,       // the computer is about to sleep: close the connection properly and wait, no lost timer
    ConnectNow,  // connect at once: ends a pause or a wait between attempts
    // ConnectNow, and also ends a connection or a dial under way (after a wake it may be dead)
    Reconnect,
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
  // "sha256:" and the digits of the board's own certificate, trusted by the sysop: the board is
  // taken when it shows exactly that one, whatever its issuer or name. Empty: none.
  std::string Certificate;
  std::shared_ptr<client::Control> Control;  // none: no requests from outside
};

// Options with every zero, negative or empty field replaced by its default.
Options defaults(Options o);

// Runs the link until the token is stopped; returns only when everything it started has ended.
void Run(std::stop_token stop, Options opt);

}  // namespace client

/*
 * Steps through one board connection over a Transport and turns what each step came to into a
 * value or a failure with its sentence. Opening dials and takes the first message, which must be a
 * hello of the right protocol; the caller then resumes and asks for messages one at a time.
 * Opening and later reading share the same read path, so silence, cancels and bad text are sorted
 * in one place.
 */
#include "client/session.h"

#include <string_view>

#include "base/i18n.h"
#include "base/text.h"
#include "client/failure.h"

namespace client::detail {

namespace {

// The bytes are taken as unsigned, since with a signed char a UTF-8 byte such as 0xC3 would be
// negative and count as below 0x20.
bool controlIn(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

base::Error cancelled() { return base::Error("operation cancelled", errCancelled); }

}  // namespace

// A closed session leaves the transport alone, because its close has already dropped the socket
// and the transport may since have been dialled again.
Session::~Session() {
  if (!closed_) t_.drop();
}

base::Status Session::dial() {
  auto url = protocol::StreamURL(opt_.Board);
  if (!url) return base::fail(failure(failFinal, base::say("The board's address is not usable: %s", url.error())));
  // A line break in the token would end the header early and let the rest be read as headers of
  // its own, so such a token never reaches the request.
  if (controlIn(opt_.Token))
    return base::fail(failure(
        failFinal, base::say("The token holds a line break or another control character; paste it again in Settings")));
  auto d = t_.dial(*url, opt_.Token, opt_.UserAgent, opt_.DialTimeout, opt_.Certificate);
  switch (d.what) {
    case Outcome::Done: return {};
    case Outcome::Refused: return base::fail(refusal(d.status, d.data));
    case Outcome::Silent: return base::fail(transient(base::say("No answer from the board within %s", base::compact(opt_.DialTimeout))));
    default:
      // An interrupt arrives as Cancelled too, but the overall limit arrives as Other and so falls
      // through to the last return.
      if (d.error.cls == NetError::Cancelled) return base::fail(cancelled());
      // Trying a changed certificate often changes nothing until the sysop has looked.
      if (d.error.cls == NetError::Changed) return base::fail(failure(failSlow, unreachable(d.error)));
      return base::fail(transient(unreachable(d.error)));
  }
}

// A failure after the dial leaves the socket open until the destructor drops it.
base::Result<protocol::Message> Session::open() {
  if (auto d = dial(); !d) return base::fail(d.error());
  protocol::Message m;
  auto first = next(m);
  if (!first) return base::fail(first.error());
  if (!*first) return base::fail(transient(base::say("The board's first message was not one this monitor understands")));
  if (m.Type != "hello")
    return base::fail(transient(base::say("The board did not start with hello (it sent %s)", base::quote(m.Type))));
  if (m.Protocol != protocol::ProtocolName)
    return base::fail(failure(failSlow, base::say("The board speaks %s and this monitor speaks %s; it needs a newer monitor",
                                                      m.Protocol, std::string(protocol::ProtocolName))));
  return m;
}

base::Status Session::resume(const protocol::Resume& r) {
  if (auto err = t_.write(r.Encode())) return base::fail(closed(&*err, false, opt_.HeartbeatTimeout));
  return {};
}

base::Result<bool> Session::next(protocol::Message& into) {
  // This refers to the transport's one kept outcome, which the next read overwrites, so the
  // message is decoded before returning.
  const auto& m = t_.read(opt_.HeartbeatTimeout);
  switch (m.what) {
    case Outcome::Done: break;
    case Outcome::Binary: return false;
    case Outcome::Silent: return base::fail(closed(nullptr, true, opt_.HeartbeatTimeout));
    default:
      if (m.error.cls == NetError::Cancelled) return base::fail(cancelled());
      return base::fail(closed(&m.error, false, opt_.HeartbeatTimeout));
  }
  bool notUTF8;
  auto err = protocol::DecodeTextInto(m.message, into, notUTF8);
  if (notUTF8) {
    // Answers the board with close status 1007, so the connection is over; a message that merely
    // fails to decode returns false and reading can go on.
    NetError e = t_.notUTF8();
    return base::fail(closed(&e, false, opt_.HeartbeatTimeout));
  }
  return !err;
}

void Session::close(int code, const std::string& reason) {
  t_.close(code, reason);
  closed_ = true;
}

}  // namespace client::detail

/*
 * Words connection failures for the sysop and marks them with a kind, which travels as the error's
 * numeric code: failure writes it and kindOf reads it back. refusal handles an HTTP answer that
 * did not open the stream, unreachable a board that could not be reached, and closed a connection
 * that was lost. unreachable returns only the sentence, so its caller has to choose the kind.
 */
#include "client/failure.h"

#include <sstream>

#include "base/i18n.h"
#include "base/json.h"
#include "base/text.h"

namespace client::detail {

using base::Error;

Error failure(failKind kind, base::Sentence reason) { return Error(std::move(reason), kFailure + kind); }
Error transient(base::Sentence reason) { return failure(failTransient, std::move(reason)); }

// Follows the chain of causes from the outermost error, so a failure wrapped in other errors keeps
// its kind, and the outermost kind wins. failFinal is the upper bound of the range: a kind
// numbered above it would not be recognised. With no kind found the answer is transient.
failKind kindOf(const Error& e) {
  for (const Error* x = &e; x; x = x->cause())
    if (x->code() >= kFailure && x->code() <= kFailure + failFinal) return static_cast<failKind>(x->code() - kFailure);
  return failTransient;
}

Error refusal(int status, std::string_view body) {
  std::string code, message;
  // The cut may fall inside a character or inside the JSON itself: toValidUTF8 mends the first,
  // and the second fails to parse, which leaves both fields empty.
  if (body.size() > 1024) body = body.substr(0, 1024);
  // Only the first JSON value counts; whatever follows it (a proxy's HTML, say) is ignored, and a
  // body that is not such JSON leaves both fields empty.
  try {
    std::istringstream in{base::toValidUTF8(body)};
    nlohmann::ordered_json j;
    in >> j;
    std::string c, m;
    // Read into temporaries so that code and message are set together or not at all: an object
    // whose message can't be read loses its error code too.
    if (j.is_object() && !base::json::get(j, "error", c) && !base::json::get(j, "message", m)) {
      code = std::move(c);
      message = std::move(m);
    }
  } catch (const std::exception&) {
  }
  // The board's own words come last, in a pattern of their own: a translator words both.
  bool said = !message.empty();
  switch (status) {
    case 401:
      return failure(failFinal,
                     said ? base::say("The board did not accept the token. It may have been revoked or mistyped; paste "
                                      "a new one in Settings (the board said: %s)",
                                      message)
                          : base::say("The board did not accept the token. It may have been revoked or mistyped; paste "
                                      "a new one in Settings"));
    case 403:
      // The code, not the message, decides here, since these two causes have sentences of their
      // own; another 403 gets the general one, with the board's words if it sent them.
      if (code == "sysop_only") return failure(failSlow, base::say("The token's user is not a sysop on the board"));
      if (code == "insufficient_scope")
        return failure(failSlow,
                       base::say("The token is not a Sysop Monitor token. Give it the Sysop Monitor scope, or make a "
                                 "new one on your profile page"));
      return failure(failSlow, said ? base::say("The board refused the monitor (the board said: %s)", message)
                                    : base::say("The board refused the monitor"));
    case 404:
      return failure(failSlow,
                     base::say("The board answered 404: it has no monitor stream (it may need updating), or a proxy in "
                               "front of it is not passing WebSocket connections on /api/v1/monitor"));
    // Other statuses, a 502 from a proxy for one, count as transient.
    default:
      return transient(said ? base::say("The board answered %d instead of opening the stream (the board said: %s)",
                                        status, message)
                            : base::say("The board answered %d instead of opening the stream", status));
  }
}

base::Sentence unreachable(const NetError& e) {
  switch (e.cls) {
    case NetError::NoSuchHost: return base::say("Can't find %s: no such host name", e.host);
    case NetError::Lookup: return base::say("Can't look up %s (%s)", e.host, e.text);
    case NetError::Refused:
      return base::say("Nothing is answering at the board's address. The board, or its web server, may be down");
    case NetError::Unreachable: return base::say("No route to the board from this computer. Is the network up?");
    case NetError::Reset: return base::say("The board's address closed the connection straight away");
    case NetError::Untrusted: return base::say("The board's certificate is not signed by anyone this computer trusts");
    case NetError::WrongName: return base::say("The board's certificate is for another name: %s", e.text);
    case NetError::BadCert: return base::say("The board's certificate is not valid: %s", e.text);
    case NetError::TimedOut: return base::say("No answer from the board");
    case NetError::NotTLS: return base::say("The board answered without TLS: if its address starts with http://, write it so");
    case NetError::CutInTLS:
      return base::say("The board's address closed the connection during the TLS handshake: if the board has no TLS, "
                       "write its address with http://");
    case NetError::Changed:
      return base::say("The board's certificate has changed since you trusted it: trust the new one in Settings if the "
                       "board got a new certificate; otherwise someone may be in between");
    default: return base::say("Can't reach the board: %s", e.innermost);
  }
}

Error closed(const NetError* net, bool silent, std::chrono::nanoseconds silence) {
  // Silence is tested first, so it is what gets reported even when net holds an error as well.
  if (silent) return transient(base::say("Nothing from the board for %s", base::compact(silence)));
  if (net && net->cls == NetError::NotUTF8) return transient(base::say("The board sent text that is not UTF-8"));
  if (net && net->cls == NetError::Closed) {
    switch (net->closeCode) {
      case 1001: return transient(base::say("The board is restarting"));
      // For 1008 and 1009 the text closedBy built is shown, with the status, its name and the
      // board's reason; the other listed codes replace it with a fixed sentence.
      case 1008:
      case 1009: return transient(base::say("The board closed the connection: %s", net->text));
      case 1011: return transient(base::say("The board could not read its alerts"));
      case 4403: return transient(base::say("The board withdrew the token's access"));
      // Other codes, such as 1000, go on to the general sentence at the end.
      default: break;
    }
  }
  if (!net) return transient(base::say("Lost the connection: unknown error"));
  return transient(base::say("Lost the connection: %s", net->text));
}

}  // namespace client::detail

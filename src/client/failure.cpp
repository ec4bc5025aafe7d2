#include "client/failure.h"

#include <sstream>

#include "base/json.h"
#include "base/text.h"

namespace client::detail {

using base::Error;

Error failure(failKind kind, std::string reason) { return Error(std::move(reason), kFailure + kind); }
Error transient(std::string reason) { return failure(failTransient, std::move(reason)); }

failKind kindOf(const Error& e) {
  for (const Error* x = &e; x; x = x->cause())
    if (x->code() >= kFailure && x->code() <= kFailure + failFinal) return static_cast<failKind>(x->code() - kFailure);
  return failTransient;
}

Error refusal(int status, std::string_view body) {
  std::string code, message;
  if (body.size() > 1024) body = body.substr(0, 1024);
  // Only the first JSON value counts; whatever follows it (a proxy's HTML, say) is ignored, and a
  // body that is not such JSON leaves both fields empty.
  try {
    std::istringstream in{base::toValidUTF8(body)};
    nlohmann::ordered_json j;
    in >> j;
    std::string c, m;
    if (j.is_object() && !base::json::get(j, "error", c) && !base::json::get(j, "message", m)) {
      code = std::move(c);
      message = std::move(m);
    }
  } catch (const std::exception&) {
  }
  std::string suffix = message.empty() ? "" : " (the board said: " + message + ")";
  switch (status) {
    case 401:
      return failure(failFinal,
                     "The board did not accept the token. It may have been revoked or mistyped; paste a new one in "
                     "Settings" + suffix);
    case 403:
      if (code == "sysop_only") return failure(failSlow, "The token's user is not a sysop on the board");
      if (code == "insufficient_scope")
        return failure(failSlow,
                       "The token is not a Sysop Monitor token. Give it the Sysop Monitor scope, or make a new one on "
                       "your profile page");
      return failure(failSlow, "The board refused the monitor" + suffix);
    case 404:
      return failure(failSlow,
                     "The board answered 404: it has no monitor stream (it may need updating), or a proxy in front of "
                     "it is not passing WebSocket connections on /api/v1/monitor");
    default:
      return transient(base::format("The board answered %d instead of opening the stream%s", status, suffix.c_str()));
  }
}

std::string unreachable(const NetError& e) {
  switch (e.cls) {
    case NetError::NoSuchHost: return "Can't find " + e.host + ": no such host name";
    case NetError::Lookup: return "Can't look up " + e.host + " (" + e.text + ")";
    case NetError::Refused: return "Nothing is answering at the board's address. The board, or its web server, may be down";
    case NetError::Unreachable: return "No route to the board from this computer. Is the network up?";
    case NetError::Reset: return "The board's address closed the connection straight away";
    case NetError::Untrusted: return "The board's certificate is not signed by anyone this computer trusts";
    case NetError::WrongName: return "The board's certificate is for another name: " + e.text;
    case NetError::BadCert: return "The board's certificate is not valid: " + e.text;
    case NetError::TimedOut: return "No answer from the board";
    default: return "Can't reach the board: " + e.innermost;
  }
}

Error closed(const NetError* net, bool silent, std::chrono::nanoseconds silence) {
  if (silent) return transient("Nothing from the board for " + base::compact(silence));
  if (net && net->cls == NetError::NotUTF8) return transient("The board sent text that is not UTF-8");
  if (net && net->cls == NetError::Closed) {
    switch (net->closeCode) {
      case 1001: return transient("The board is restarting");
      case 1008:
      case 1009: return transient("The board closed the connection: " + net->text);
      case 1011: return transient("The board could not read its alerts");
      case 4403: return transient("The board withdrew the token's access");
      default: break;
    }
  }
  return transient("Lost the connection: " + (net ? net->text : std::string("unknown error")));
}

}  // namespace client::detail

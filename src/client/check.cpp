/*
 * Makes one attempt at a board and gathers what came of it: opens a session, asks it to resume,
 * then collects alerts until the board reports it has caught up. A failing step ends the check
 * with its error, keeping whatever hello and alerts had arrived.
 */
#include "client/check.h"

#include <algorithm>

#include "base/i18n.h"
#include "base/text.h"
#include "client/failure.h"
#include "client/session.h"

namespace client {

CheckResult Check(std::stop_token stop, int recent, Options opt, Duration limit) {
  opt = defaults(std::move(opt));
  CheckResult out;
  detail::Transport t(opt.ExtraCAFile);
  // Declared after t, so it is destroyed first and a late stop request can't cancel a transport
  // that is gone.
  std::stop_callback onStop(stop, [&t] { t.cancel(); });
  t.limitTotal(limit, "the check took longer than " + base::compact(limit));

  detail::Session session(t, opt);
  auto hello = session.open();
  if (!hello) {
    out.error = hello.error();
    out.refused = t.refused();
    return out;
  }
  out.hello = std::move(*hello);
  if (auto r = session.resume(recent > 0 ? protocol::ResumeRecent(recent) : protocol::Resume{}); !r) {
    out.error = r.error();
    return out;
  }
  for (;;) {
    protocol::Message m;
    auto next = session.next(m);
    if (!next) {
      out.error = next.error();
      return out;
    }
    if (!*next) continue;  // one it could not read
    if (m.Type == "alert") {
      // Only the last ones asked for are kept: a board may send far more than it was asked.
      if (out.alerts.size() >= static_cast<size_t>(std::max(recent, 1))) out.alerts.erase(out.alerts.begin());
      out.alerts.push_back(std::move(*m.Alert));
    } else if (m.Type == "error") {
      out.error = detail::transient(base::say("The board said: %s", m.Message));
      return out;
    } else if (m.Type == "caught_up") {
      break;
    }
  }
  session.close(1000, "check done");
  return out;
}

}  // namespace client

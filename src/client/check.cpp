#include <algorithm>

#include "base/text.h"
#include "client/client.h"
#include "client/failure.h"

namespace client {

CheckResult Check(std::stop_token stop, int recent, Options opt, Duration limit) {
  opt = defaults(std::move(opt));
  CheckResult out;
  detail::Transport t(opt.ExtraCAFile);
  std::stop_callback onStop(stop, [&t] { t.cancel(); });
  t.limitTotal(limit, "the check took longer than " + base::compact(limit));

  if (auto d = detail::dial(t, opt.Board, opt.Token, opt.UserAgent, opt.DialTimeout); !d) {
    out.error = d.error();
    return out;
  }
  auto h = detail::hello(t, opt.HeartbeatTimeout);
  if (!h) {
    out.error = h.error();
    t.drop();
    return out;
  }
  out.hello = *h;
  protocol::Resume request = recent > 0 ? protocol::ResumeRecent(recent) : protocol::Resume{};
  if (auto err = t.write(request.Encode())) {
    out.error = detail::closed(&*err, false, opt.HeartbeatTimeout);
    t.drop();
    return out;
  }
  for (;;) {
    auto r = detail::read(t, opt.HeartbeatTimeout);
    if (r.what == detail::Read::Bad) continue;
    if (r.what != detail::Read::Ok) {
      bool silent = r.what == detail::Read::Silent;
      out.error = detail::closed(silent ? nullptr : &r.error, silent, opt.HeartbeatTimeout);
      t.drop();
      return out;
    }
    if (r.message.Type == "alert") {
      // Only the last ones asked for are kept: a board may send far more than it was asked.
      if (out.alerts.size() >= static_cast<size_t>(std::max(recent, 1))) out.alerts.erase(out.alerts.begin());
      out.alerts.push_back(std::move(*r.message.Alert));
    } else if (r.message.Type == "error") {
      out.error = detail::transient("The board said: " + r.message.Message);
      t.drop();
      return out;
    } else if (r.message.Type == "caught_up") {
      break;
    }
  }
  t.close(1000, "check done");
  return out;
}

}  // namespace client

#pragma once
// A single look at the board, for -check: what it answered, or why it could not be heard.
#include <optional>
#include <stop_token>
#include <vector>

#include "base/error.h"
#include "client/link.h"
#include "protocol/protocol.h"

namespace client {

struct CheckResult {
  protocol::Message hello;
  std::vector<protocol::Alert> alerts;
  std::optional<base::Error> error;
  Certificate refused;  // the board's certificate, when it was refused as Status.Certificate says
};
// One attempt: connect, ask for the last `recent` alerts, read until the catch-up. `limit` bounds
// the whole check.
CheckResult Check(std::stop_token stop, int recent, Options opt, Duration limit);

}  // namespace client

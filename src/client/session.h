#pragma once
// One connection to the board, made the same way by the link and by the check: dial, the hello,
// the resume request, then the board's messages until the connection ends. Every way a step can
// fail is turned into its sentence here.
#include <optional>

#include "base/error.h"
#include "client/link.h"
#include "client/transport.h"
#include "protocol/protocol.h"

namespace client::detail {

class Session {
 public:
  // The options outlive the session; it drops the connection when it goes, unless it was closed.
  Session(Transport& t, const Options& opt) : t_(t), opt_(opt) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Dials and reads the hello.
  base::Result<protocol::Message> open();
  base::Status resume(const protocol::Resume& r);
  // The board's next message, read into `into` (used again for every message, so that its room
  // is kept); false for one this monitor could not read. A cancelled wait fails with errCancelled.
  base::Result<bool> next(protocol::Message& into);
  // A proper close, waited for a short while.
  void close(int code, const std::string& reason);

 private:
  base::Status dial();
  Transport& t_;
  const Options& opt_;
  bool closed_ = false;
};

}  // namespace client::detail

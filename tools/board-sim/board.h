#pragma once
// What a connection sees of its board: the store of alerts, the record of what connections showed,
// and the thread's io_context. The server builds on it; connections never see the server itself.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim.h"

namespace boardsim {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct Stored {
  uint64_t seq;
  std::string id;
  std::string message;  // the whole "alert" message, as sent
};

struct Conn;

struct Board {
  Options opt;  // as they are now: each connection keeps those in force when it came
  net::io_context ioc{1};
  std::unique_ptr<ssl::context> tls;
  std::deque<Stored> store;
  uint64_t nextSeq = 1;
  uint64_t forgotten = 0;  // alerts that were stored once and are gone
  mutable std::mutex seenMu;
  std::vector<Seen> seen;

  virtual ~Board() = default;
  // A connection that ended leaves the board's set of connections.
  virtual void removeConn(const std::shared_ptr<Conn>& c) = 0;
};

}  // namespace boardsim

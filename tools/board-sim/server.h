#pragma once
// board-sim's insides, shared by the server and its connections: the store of alerts, the set of
// connections, and the one thread that runs them all.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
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

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Options opt;
  net::io_context ioc{1};
  std::unique_ptr<ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  tcp::endpoint bound;
  net::steady_timer liveTimer{ioc};
  std::chrono::steady_clock::time_point nextLive{};  // when the next live alert is due
  std::mt19937 rng{1994};
  std::deque<Stored> store;
  uint64_t nextSeq = 1;
  uint64_t forgotten = 0;  // alerts that were stored once and are gone
  std::set<std::shared_ptr<Conn>> conns;
  std::vector<std::shared_ptr<Conn>> snapshot;
  mutable std::mutex seenMu;
  std::vector<Seen> seen;
  std::thread thread;
  net::steady_timer restartTimer{ioc};
  uint64_t restarts = 0;  // a restart's wait that fired just as the next restart came listens no more
  bool stopping = false;

  void listen();
  void accept();
  void scheduleLive();
  // time: RFC 3339, empty for now
  std::string add(const Made& m, const std::string& time = "");
  void broadcast(const Stored& s);
  void removeConn(const std::shared_ptr<Conn>& c) { conns.erase(c); }

  // Runs f on the server's thread and waits for its result (or for it to finish).
  template <class F>
  auto call(F f) {
    using R = decltype(f());
    std::packaged_task<R()> task(std::move(f));
    auto fut = task.get_future();
    net::post(ioc, [&task] { task(); });
    return fut.get();
  }
};

}  // namespace boardsim

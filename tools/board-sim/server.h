#pragma once
// board-sim's insides: the board its connections see, the set of connections, and the one thread
// that runs them all.
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "catalogue.h"
#include "conn.h"
#include "sim.h"

namespace boardsim {

struct Server::Impl : Board, std::enable_shared_from_this<Server::Impl> {
  tcp::acceptor acceptor{ioc};
  tcp::endpoint bound;
  net::steady_timer liveTimer{ioc};
  std::chrono::steady_clock::time_point nextLive{};  // when the next live alert is due
  std::mt19937 rng{1994};
  std::set<std::shared_ptr<Conn>> conns;
  std::vector<std::shared_ptr<Conn>> snapshot;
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
  void removeConn(const std::shared_ptr<Conn>& c) override { conns.erase(c); }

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

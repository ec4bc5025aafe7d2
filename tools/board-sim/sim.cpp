/*
 * Keeps the board's store of alerts and feeds it to the connections. Alerts from preloading, the
 * live timer, floods and commands all pass through add, which numbers, stores, trims and
 * broadcasts. The constructor prepares everything before the thread starts; after that, most
 * public methods hand their work to that thread through call and wait, so store and connection set
 * need no lock. Only the record of what connections showed has a mutex. Code already on the
 * server's thread must not use call, as it would wait for itself.
 */
#include "sim.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <cmath>
#include <functional>
#include <vector>

#include "base/time.h"
#include "server.h"
#include "wire.h"

namespace boardsim {

void Server::Impl::listen() {
  // bound is empty at first, so opt.port counts; after a restart it holds the port used before.
  // With port 0 the system may pick 40123, and the board comes back on 40123.
  tcp::endpoint ep(net::ip::make_address(opt.host), bound.port() ? bound.port() : opt.port);
  acceptor.open(ep.protocol());
  // Lets a restart bind the same port while old connections still linger in the system.
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  bound = acceptor.local_endpoint();
  accept();
}

void Server::Impl::accept() {
  acceptor.async_accept([self = this](error_code ec, tcp::socket sock) {
    // Closing the acceptor ends the pending accept with an error, which stops this chain; listen
    // begins a new one.
    if (ec || self->stopping) return;
    sock.set_option(tcp::no_delay(true));
    auto c = std::make_shared<Conn>(*self, std::move(sock));
    self->conns.insert(c);
    c->start();
    self->accept();
  });
}

// The pieces around appendJSONText have no quotes, so it has to write them along with the escapes.
// Identifiers are the sequence number with "-0": number 17 becomes "17-0".
std::string Server::Impl::add(const Made& m, const std::string& time) {
  Stored s;
  s.seq = nextSeq++;
  s.id = std::to_string(s.seq) + "-0";
  s.message.reserve(160 + m.text.size() + m.link.size());
  s.message = R"({"type":"alert","alert":{"id":")";
  s.message += s.id;
  s.message += R"(","time":")";
  s.message += time.empty() ? nowRFC3339() : time;
  s.message += R"(","type":)";
  appendJSONText(s.message, m.type);
  s.message += R"(,"text":)";
  appendJSONText(s.message, m.text);
  if (!m.link.empty()) {
    s.message += R"(,"link":)";
    appendJSONText(s.message, m.link);
  }
  if (opt.stamp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    s.message += R"(,"details":{"sent_ns":)" + std::to_string(ns.count()) + "}";
  }
  s.message += "}}";
  store.push_back(std::move(s));
  // forgotten counts what leaves at the front, which restore needs to number on from an empty
  // store.
  while (store.size() > opt.keep) {
    store.pop_front();
    ++forgotten;
  }
  broadcast(store.back());
  return store.back().id;
}

// The snapshot is a member so its memory is reused for each alert, which means a delivery must not
// lead to another add before it returns. Clearing it lets go of connections that ended meanwhile.
void Server::Impl::broadcast(const Stored& s) {
  const Stored* previous = store.size() >= 2 ? &store[store.size() - 2] : nullptr;
  // A delivery can end its connection, which leaves the set: go over a copy.
  snapshot.assign(conns.begin(), conns.end());
  for (const auto& c : snapshot) c->deliver(s, previous);
  snapshot.clear();
}

// Due times are kept on a clock of their own, so a timer that fires late (or a rate above what one
// timer a millisecond gives) still sends every alert that is due: the rate asked is the rate sent.
void Server::Impl::scheduleLive() {
  if (opt.rate <= 0) return;
  auto gap = [this] {
    // Random gaps averaging 1/rate seconds: a rate of 4 gives 0.25 s on average.
    return std::chrono::nanoseconds(static_cast<int64_t>(std::exponential_distribution<double>(opt.rate)(rng) * 1e9));
  };
  auto now = std::chrono::steady_clock::now();
  if (nextLive < now - std::chrono::seconds(1)) nextLive = now + gap();  // the first, or after a pause
  liveTimer.expires_at(nextLive);
  liveTimer.async_wait([this, gap](error_code ec) {
    // A cancelled wait ends the chain here, as the destructor wants.
    if (ec) return;
    auto now = std::chrono::steady_clock::now();
    do {
      add(randomAlert(rng));
      // Counts on from the due time, not from now, so lateness does not add up. At 5000 a second,
      // a timer 3 ms late makes about 15 alerts in this loop.
      nextLive += gap();
    } while (nextLive <= now && opt.rate > 0);
    scheduleLive();
  });
}

namespace {

// The stored alerts a board has before anyone connects: all from now, or spread over the hours
// before now the way a board's day goes (quiet at night, busy in the evening), oldest first.
void preload(Server::Impl& i) {
  int n = i.opt.preload, hours = i.opt.preloadHours;
  if (hours <= 0) {
    for (int k = 0; k < n; ++k) i.add(randomAlert(i.rng));
    return;
  }
  auto weight = [](int hourOfDay) {
    double h = hourOfDay;
    // About 1.15 at 20:00, 0.75 at noon and 0.15 at 3:00. Against draws from 0 to 1.2, roughly 96,
    // 63 and 13 percent of the times are kept. The 1.2 has to stay above the highest weight, or
    // the peak is flattened.
    return 0.15 + std::exp(-(h - 20) * (h - 20) / 8) + 0.6 * std::exp(-(h - 12) * (h - 12) / 6);
  };
  auto now = std::chrono::system_clock::now();
  auto span = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::hours(hours)).count();
  std::uniform_int_distribution<long long> at(0, span - 1);
  std::uniform_real_distribution<double> keep(0, 1.2);
  std::vector<std::chrono::system_clock::time_point> times;
  while (static_cast<int>(times.size()) < n) {
    auto t = now - std::chrono::seconds(span) + std::chrono::seconds(at(i.rng));
    auto local = base::local(std::chrono::time_point_cast<std::chrono::nanoseconds>(t));
    if (keep(i.rng) < weight(local.hour)) times.push_back(t);
  }
  // add numbers alerts in the order they come, so the times must rise for identifiers and times to
  // agree.
  std::sort(times.begin(), times.end());
  for (auto t : times) {
    i.add(randomAlert(i.rng), base::formatRFC3339(base::Time{std::chrono::time_point_cast<std::chrono::nanoseconds>(t), 0}));
  }
}

}  // namespace

Server::Server(Options opt) : impl_(std::make_shared<Impl>()) {
  impl_->opt = std::move(opt);
  if (!impl_->opt.certFile.empty()) {
    impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(impl_->opt.certFile);
    impl_->tls->use_private_key_file(impl_->opt.keyFile, ssl::context::pem);
  }
  // No thread runs and nobody is connected yet, so these touch the state directly, and a failure
  // to listen throws to the caller.
  preload(*impl_);
  impl_->listen();
  impl_->scheduleLive();
  // The pending accept gives run work to wait for; during a restart the timer does.
  impl_->thread = std::thread([i = impl_.get()] { i->ioc.run(); });
}

Server::~Server() {
  // Everything is ended so that the thread runs out of work by itself and nothing is left behind.
  impl_->call([i = impl_.get()] {
    i->stopping = true;
    error_code ec;
    i->acceptor.close(ec);
    i->liveTimer.cancel();
    i->restartTimer.cancel();
    // A copy, because ending a connection can take it out of conns during the loop.
    for (auto c : std::vector<std::shared_ptr<Conn>>(i->conns.begin(), i->conns.end())) c->kill();
  });
  impl_->thread.join();
}

uint16_t Server::port() const { return impl_->bound.port(); }

std::string Server::address() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + impl_->opt.pathPrefix;
}

std::string Server::addAlert(const std::string& type, const std::string& text, const std::string& link) {
  return impl_->call([&] { return impl_->add(Made{type, text, link}); });
}

void Server::addAlerts(int n) {
  impl_->call([&] {
    for (int k = 0; k < n; ++k) impl_->add(randomAlert(impl_->rng));
  });
}

namespace {

// In slices, so the connections' writes go out while the rest is made.
void floodStep(const std::shared_ptr<Server::Impl>& i, int left) {
  // A flood of 5000 runs as 2000, 2000 and 1000, each slice queued behind the work already
  // waiting.
  for (int k = 0; k < 2000 && left > 0 && !i->stopping; ++k, --left) i->add(randomAlert(i->rng));
  if (left > 0 && !i->stopping) net::post(i->ioc, [i, left] { floodStep(i, left); });
}

}  // namespace

void Server::flood(int n) {
  // Returns without waiting, so it takes its own shared pointer and count instead of references.
  net::post(impl_->ioc, [i = impl_, n] { floodStep(i, n); });
}

// The message is neither stored nor given an identifier.
void Server::sendAll(const std::string& json) {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end()))
      if (c->live) c->send(json);
  });
}

void Server::dropAll() {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end())) c->kill();
  });
}

// Takes in connections still catching up, but not those before the upgrade, which cannot get a
// close frame yet.
void Server::closeAll(int code, const std::string& reason) {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end()))
      if (c->upgraded) c->closeWith(code, reason);
  });
}

void Server::restart(std::chrono::milliseconds down) {
  impl_->call([&] {
    error_code ec;
    impl_->acceptor.close(ec);
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end())) {
      if (c->upgraded)
        c->closeWith(1001, "restarting");
      else
        c->kill();
    }
    impl_->restartTimer.expires_after(down);
    // A new expiry cannot call back a wait that has already fired. After two quick restarts the
    // first holds n = 1 while restarts is 2, so it does nothing; otherwise the second would find
    // the acceptor open and throw.
    impl_->restartTimer.async_wait([i = impl_.get(), n = ++impl_->restarts](error_code ec) {
      if (!ec && !i->stopping && n == i->restarts) i->listen();
    });
  });
}

void Server::forget(size_t n) {
  impl_->call([&] {
    for (size_t k = 0; k < n && !impl_->store.empty(); ++k) {
      impl_->store.pop_front();
      ++impl_->forgotten;
    }
  });
}

void Server::restore(size_t n) {
  impl_->call([&] {
    while (impl_->store.size() > n) impl_->store.pop_back();
    // With 5 forgotten and 6 to 10 stored, restore(2) keeps 6 and 7 and the next is 8; restore(0)
    // keeps none and the next is 5 + 1 = 6.
    impl_->nextSeq = impl_->store.empty() ? impl_->forgotten + 1 : impl_->store.back().seq + 1;
  });
}

// change runs on the server's thread, so it must not use methods that wait for that thread, such
// as newest.
void Server::update(const std::function<void(Options&)>& change) {
  impl_->call([&] {
    change(impl_->opt);
  });
}

// Takes the lock instead of call, so it need not wait behind a flood's slice.
std::vector<Seen> Server::seen() const {
  std::lock_guard l(impl_->seenMu);
  return impl_->seen;
}

int Server::connections() const {
  std::lock_guard l(impl_->seenMu);
  return static_cast<int>(impl_->seen.size());
}

// Empty when nothing is stored.
std::string Server::newest() const {
  return impl_->call([&] { return impl_->store.empty() ? std::string() : impl_->store.back().id; });
}

}  // namespace boardsim

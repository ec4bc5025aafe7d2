#include "sim.h"

#include <openssl/sha.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

namespace boardsim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Json = nlohmann::ordered_json;

namespace {

// Called for every alert of a flood, so the date part is formatted once a second only.
std::string nowRFC3339() {
  thread_local std::time_t cachedSecond = -1;
  thread_local char prefix[64];
  auto t = std::chrono::system_clock::now();
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count());
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  if (tt != cachedSecond) {
    std::tm tm{};
    gmtime_r(&tt, &tm);
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedSecond = tt;
  }
  std::string out = prefix;
  out += static_cast<char>('0' + ms / 100);
  out += static_cast<char>('0' + ms / 10 % 10);
  out += static_cast<char>('0' + ms % 10);
  out += 'Z';
  return out;
}

void appendJSONText(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string base64(const unsigned char* data, size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = data[i] << 16;
    if (i + 1 < n) v |= data[i + 1] << 8;
    if (i + 2 < n) v |= data[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < n ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < n ? abc[v & 63] : '=';
  }
  return out;
}

std::string acceptKey(const std::string& key) {
  std::string s = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  return base64(digest, sizeof digest);
}

// A server frame: never masked, never fragmented.
void appendFrame(std::string& out, uint8_t opcode, std::string_view payload) {
  out.push_back(static_cast<char>(0x80 | opcode));
  size_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n < 65536) {
    out.push_back(126);
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(127);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF));
  }
  out.append(payload);
}

const Json& kinds() {
  static const Json k = Json::parse(R"([
    {"type":"terminal_connect","label":"Terminal connect","hint":"A caller has a node. Past the terminal screen, so never a bot."},
    {"type":"terminal_login","label":"Terminal login","hint":"A terminal caller has logged in."},
    {"type":"terminal_logoff","label":"Terminal logoff","hint":"A terminal caller who logged in has logged off, or the board ended the call."},
    {"type":"terminal_drop","label":"Dropped carrier","hint":"A terminal caller who logged in lost the connection without logging off."},
    {"type":"web_visit","label":"Web visit","hint":"Someone logged in on the web, or came back after being away."},
    {"type":"web_logout","label":"Web logout","hint":"Someone used Log out on the website. A visit that just goes idle has no moment to report, so it raises nothing."},
    {"type":"new_user","label":"New user","hint":"A new account was registered, on the terminal or the web."},
    {"type":"file_upload","label":"File uploaded","hint":"A user uploaded a file."},
    {"type":"sysop_mail","label":"Mail to the sysop","hint":"Private mail arrived for a sysop account."},
    {"type":"notice","label":"Sysop notification","hint":"Everything else the board tells its sysop."}])");
  return k;
}

struct Made {
  std::string type, text, link;
};

Made randomAlert(std::mt19937& rng) {
  static const char* names[] = {"Ann Ashby", "Bob Carver", "Cleo Dunn", "Dara Ellis", "Eli Frost", "Fay Gold"};
  static const char* handles[] = {"ann", "bob", "cleo", "dara", "eli", "fay"};
  static const char* files[] = {"qmodem45.zip", "doom-wad-pack.zip", "ansi-art-1994.zip", "fido-nodelist.arj"};
  int who = static_cast<int>(rng() % 6);
  int node = static_cast<int>(rng() % 8) + 1;
  std::string name = names[who], handle = handles[who];
  switch (rng() % 10) {
    case 0: return {"terminal_connect", "Node " + std::to_string(node) + ": a caller connected from 203.0.113." + std::to_string(rng() % 250 + 1), ""};
    case 1: return {"terminal_login", "Node " + std::to_string(node) + ": " + name + " logged in", "/users/" + handle};
    case 2: return {"terminal_logoff", "Node " + std::to_string(node) + ": " + name + " logged off after " + std::to_string(rng() % 50 + 2) + " minutes", "/users/" + handle};
    case 3: return {"terminal_drop", "Node " + std::to_string(node) + ": " + name + " dropped carrier", "/users/" + handle};
    case 4: return {"web_visit", name + " logged in on the web", "/users/" + handle};
    case 5: return {"web_logout", name + " logged out on the web", "/users/" + handle};
    case 6: return {"new_user", "New user: " + name + " (" + handle + ")", "/users/" + handle};
    case 7: {
      std::string f = files[rng() % 4];
      return {"file_upload", name + " uploaded " + f + " to Utilities", "/files/utilities/" + f};
    }
    case 8: return {"sysop_mail", "Mail from " + name + ": Can you restore my upload ratio?", "/mail/" + std::to_string(rng() % 900 + 100)};
    default: return {"notice", "Nightly maintenance finished in " + std::to_string(rng() % 90 + 10) + " seconds", ""};
  }
}

}  // namespace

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
  bool stopping = false;

  void listen();
  void accept();
  void scheduleLive();
  std::string add(const Made& m);
  void broadcast(const Stored& s);
  void removeConn(const std::shared_ptr<Conn>& c) { conns.erase(c); }

  template <class F>
  auto call(F f) {
    using R = decltype(f());
    std::packaged_task<R()> task(std::move(f));
    auto fut = task.get_future();
    net::post(ioc, [&task] { task(); });
    return fut.get();
  }
};

// One connection, plain or TLS. Everything after the upgrade is framed by hand so that many
// messages go out in one write and faults can be exact.
struct Conn : std::enable_shared_from_this<Conn> {
  Server::Impl& srv;
  beast::tcp_stream tcpStream;
  std::unique_ptr<ssl::stream<beast::tcp_stream&>> tlsStream;
  beast::flat_buffer httpBuffer;
  http::request<http::string_body> req;
  std::string in;  // unread frame bytes
  std::string pending, inflight;
  bool writing = false;
  bool live = false;
  bool upgraded = false;
  bool closing = false;  // a close frame went out: send nothing more
  bool dead = false;
  bool silent = false;
  int sent = 0;
  size_t seenIndex = 0;
  std::function<void()> refill;  // a hostile board's endless messages
  Options opt;  // the faults in force when this connection came
  net::steady_timer idle;
  char readBuf[65536];

  Conn(Server::Impl& s, tcp::socket sock)
      : srv(s), tcpStream(std::move(sock)), opt(s.opt), idle(s.ioc) {
    if (srv.tls) tlsStream = std::make_unique<ssl::stream<beast::tcp_stream&>>(tcpStream, *srv.tls);
  }

  template <class F>
  void withStream(F&& f) {
    if (tlsStream)
      f(*tlsStream);
    else
      f(tcpStream);
  }

  void start() {
    auto self = shared_from_this();
    tcpStream.expires_after(std::chrono::seconds(30));
    if (tlsStream) {
      tlsStream->async_handshake(ssl::stream_base::server, [self](error_code ec) {
        if (ec) return self->kill();
        self->readRequest();
      });
    } else {
      readRequest();
    }
  }

  void readRequest() {
    auto self = shared_from_this();
    withStream([&](auto& s) {
      http::async_read(s, httpBuffer, req, [self](error_code ec, size_t) {
        if (ec) return self->kill();
        self->onRequest();
      });
    });
  }

  void respond(int status, const std::string& body, const std::string& type) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " +
                    std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
    if (opt.holdOpen) {
      // No length: the body ends only when the connection does, and this one stays open.
      r += "Content-Type: " + type + "\r\n\r\n" + body;
      queue(std::move(r));
      return;
    }
    r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    r += body;
    closing = true;
    queue(std::move(r));
  }

  // Messages without end, made as the connection drains: the next slice when the last went out.
  void endless(std::function<std::string()> make) {
    refill = [this, make = std::move(make)] {
      std::string frames;
      while (frames.size() < 256 * 1024) appendFrame(frames, 0x1, make());
      sent += 1;
      queue(std::move(frames));
    };
    refill();
  }

  void onRequest() {
    tcpStream.expires_never();
    std::string target(req.target());
    std::string want = opt.pathPrefix + "/api/v1/monitor";
    {
      std::lock_guard l(srv.seenMu);
      Seen s;
      s.authorization = std::string(req[http::field::authorization]);
      s.userAgent = std::string(req[http::field::user_agent]);
      srv.seen.push_back(std::move(s));
      seenIndex = srv.seen.size() - 1;
    }
    if (opt.refuseStatus) return respond(opt.refuseStatus, opt.refuseBody, "application/json");
    if (target != want) return respond(404, "404 page not found\n", "text/plain");
    if (!beast::websocket::is_upgrade(req)) return respond(400, "not a WebSocket upgrade\n", "text/plain");
    if (req[http::field::authorization] != "Bearer " + opt.token)
      return respond(401, R"({"error":"invalid_token","message":"token revoked or unknown"})", "application/json");
    std::string r = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                    acceptKey(std::string(req[http::field::sec_websocket_key])) + "\r\n\r\n";
    upgraded = true;
    // Bytes read past the request belong to the frames.
    in.assign(static_cast<const char*>(httpBuffer.data().data()), httpBuffer.size());
    queue(std::move(r));
    Json hello = {{"type", "hello"},       {"protocol", opt.protocol}, {"board", opt.name},
                  {"version", opt.version},
                  {"types", !opt.kinds.empty() ? Json::parse(opt.kinds) : opt.helloTypes ? kinds() : Json::array()},
                  {"time", nowRFC3339()}};
    send(hello.dump());
    readFrames();
  }

  // One message, with the connection's faults applied in front of it.
  void send(const std::string& json) {
    if (dead || closing || silent) return;
    if (sent == opt.silentAfter) {
      silent = true;
      return;
    }
    if (sent == opt.dropAfter) return kill();
    if (sent == opt.closeAfter) return closeWith(opt.closeCode, opt.closeReason);
    std::string frames;
    if (sent == opt.binaryAfter) appendFrame(frames, 0x2, "\x01\x02\x03");
    if (sent == opt.oversizeAfter) {
      std::string big = R"({"type":"notice","pad":")";
      big.append((1 << 20) + 1 - big.size() - 2, 'x');
      big += "\"}";
      appendFrame(frames, 0x1, big);
    }
    appendFrame(frames, 0x1, json);
    ++sent;
    queue(std::move(frames));
    armIdle();
  }

  void armIdle() {
    auto self = shared_from_this();
    idle.expires_after(opt.idle);
    idle.async_wait([self](error_code ec) {
      if (ec || self->dead) return;
      self->send(Json{{"type", "ping"}, {"time", nowRFC3339()}}.dump());
    });
  }

  void closeWith(int code, const std::string& reason) {
    if (dead || closing) return;
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload += reason;
    std::string f;
    appendFrame(f, 0x8, payload);
    closing = true;
    idle.cancel();
    queue(std::move(f));
  }

  void queue(std::string bytes) {
    if (dead) return;
    pending += bytes;
    if (!writing) flush();
  }

  void flush() {
    if (pending.empty() && refill && !closing && !dead) refill();
    if (pending.empty()) {
      if (closing) finish();
      return;
    }
    writing = true;
    inflight.swap(pending);
    pending.clear();
    auto self = shared_from_this();
    withStream([&](auto& s) {
      net::async_write(s, net::buffer(inflight), [self](error_code ec, size_t) {
        self->writing = false;
        self->inflight.clear();
        if (ec) return self->kill();
        self->flush();
      });
    });
  }

  // After a refusal or a close frame: stop sending, let the peer finish, then close.
  void finish() {
    error_code ec;
    if (!upgraded || tlsStream) {
      auto self = shared_from_this();
      auto t = std::make_shared<net::steady_timer>(srv.ioc, std::chrono::milliseconds(200));
      t->async_wait([self, t](error_code) { self->kill(); });
      tcpStream.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    tcpStream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  void readFrames() {
    auto self = shared_from_this();
    withStream([&](auto& s) {
      s.async_read_some(net::buffer(readBuf), [self](error_code ec, size_t n) {
        if (ec) return self->kill();
        self->in.append(self->readBuf, n);
        self->parseFrames();
        if (!self->dead) self->readFrames();
      });
    });
  }

  void parseFrames() {
    for (;;) {
      if (in.size() < 2) return;
      auto b = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
      uint8_t opcode = b(0) & 0x0F;
      bool masked = b(1) & 0x80;
      uint64_t len = b(1) & 0x7F;
      size_t at = 2;
      if (len == 126) {
        if (in.size() < 4) return;
        len = (b(2) << 8) | b(3);
        at = 4;
      } else if (len == 127) {
        if (in.size() < 10) return;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | b(2 + i);
        at = 10;
      }
      if (len > (1u << 20)) return kill();
      size_t maskAt = at;
      if (masked) at += 4;
      if (in.size() < at + len) return;
      std::string payload = in.substr(at, len);
      if (masked)
        for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= in[maskAt + (i % 4)];
      in.erase(0, at + len);
      if (opcode == 0x1) {
        onText(payload);
      } else if (opcode == 0x8) {
        int code = payload.size() >= 2 ? (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]) : 1005;
        {
          std::lock_guard l(srv.seenMu);
          srv.seen[seenIndex].closes.emplace_back(code, payload.size() > 2 ? payload.substr(2) : "");
        }
        if (opt.ignoreClose) continue;
        if (!closing) {
          std::string f;
          appendFrame(f, 0x8, payload.substr(0, 2));
          closing = true;
          idle.cancel();
          queue(std::move(f));
        }
      } else if (opcode == 0x9) {
        std::string f;
        appendFrame(f, 0xA, payload);
        queue(std::move(f));
      }
    }
  }

  void onText(const std::string& text) {
    {
      std::lock_guard l(srv.seenMu);
      srv.seen[seenIndex].resumes.push_back(text);
    }
    if (live) return;
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("type", "") != "resume") return;
    std::string after = j.contains("after") && j["after"].is_string() ? j["after"].get<std::string>() : "";
    int recent = j.contains("recent") && j["recent"].is_number_integer() ? j["recent"].get<int>() : 0;
    if (opt.endlessReplay > 0) {
      auto seq = std::make_shared<uint64_t>(srv.nextSeq);
      std::string text(opt.endlessReplay, 'x');
      return endless([seq, text] {
        std::string m = R"({"type":"alert","alert":{"id":")" + std::to_string((*seq)++) +
                        R"(-0","time":"2026-01-01T00:00:00Z","type":"notice","text":")" + text + "\"}}";
        return m;
      });
    }
    std::vector<const Stored*> replay;
    if (!after.empty()) {
      uint64_t seq = std::strtoull(after.c_str(), nullptr, 10);
      uint64_t oldest = srv.store.empty() ? srv.nextSeq : srv.store.front().seq;
      if (srv.forgotten > 0 && seq + 1 < oldest && !srv.store.empty())
        send(Json{{"type", "gap"}, {"oldest", srv.store.front().id}}.dump());
      for (const auto& s : srv.store)
        if (s.seq > seq) replay.push_back(&s);
    } else if (recent > 0) {
      size_t n = std::min<size_t>({static_cast<size_t>(recent), 100, srv.store.size()});
      for (size_t i = srv.store.size() - n; i < srv.store.size(); ++i) replay.push_back(&srv.store[i]);
    }
    for (const auto* s : replay) send(s->message);
    if (!opt.errorBeforeCatchUp.empty())
      send(Json{{"type", "error"}, {"error", "busy"}, {"message", opt.errorBeforeCatchUp}}.dump());
    send(Json{{"type", "caught_up"}, {"latest", srv.store.empty() ? "" : srv.store.back().id}}.dump());
    live = true;
    if (opt.errorFlood > 0) {
      // Words with line breaks and a terminal's escape codes in them, as a log must never hold.
      std::string words = "\x1b]0;owned\x07\x1b[2J\r\nforged line ";
      words += std::string(opt.errorFlood > words.size() ? opt.errorFlood - words.size() : 0, 'e');
      std::string m = Json{{"type", "error"}, {"error", "busy"}, {"message", words}}.dump();
      endless([m] { return m; });
    }
  }

  void deliver(const Stored& s, const Stored* previous) {
    if (!live) return;
    send(s.message);
    if (opt.duplicates) {
      send(s.message);
      if (previous) send(previous->message);
    }
  }

  void kill() {
    if (dead) return;
    dead = true;
    idle.cancel();
    error_code ec;
    tcpStream.socket().close(ec);
    srv.removeConn(shared_from_this());
  }
};

void Server::Impl::listen() {
  tcp::endpoint ep(net::ip::make_address(opt.host), bound.port() ? bound.port() : opt.port);
  acceptor.open(ep.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  bound = acceptor.local_endpoint();
  accept();
}

void Server::Impl::accept() {
  acceptor.async_accept([self = this](error_code ec, tcp::socket sock) {
    if (ec || self->stopping) return;
    sock.set_option(tcp::no_delay(true));
    auto c = std::make_shared<Conn>(*self, std::move(sock));
    self->conns.insert(c);
    c->start();
    self->accept();
  });
}

std::string Server::Impl::add(const Made& m) {
  Stored s;
  s.seq = nextSeq++;
  s.id = std::to_string(s.seq) + "-0";
  s.message.reserve(160 + m.text.size() + m.link.size());
  s.message = R"({"type":"alert","alert":{"id":")";
  s.message += s.id;
  s.message += R"(","time":")";
  s.message += nowRFC3339();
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
  while (store.size() > opt.keep) {
    store.pop_front();
    ++forgotten;
  }
  broadcast(store.back());
  return store.back().id;
}

void Server::Impl::broadcast(const Stored& s) {
  const Stored* previous = store.size() >= 2 ? &store[store.size() - 2] : nullptr;
  // A delivery can end its connection, which leaves the set: go over a copy.
  snapshot.assign(conns.begin(), conns.end());
  for (const auto& c : snapshot) c->deliver(s, previous);
  snapshot.clear();
}

void Server::Impl::scheduleLive() {
  if (opt.rate <= 0) return;
  std::exponential_distribution<double> gap(opt.rate);
  liveTimer.expires_after(std::chrono::milliseconds(static_cast<int64_t>(gap(rng) * 1000) + 1));
  liveTimer.async_wait([self = this](error_code ec) {
    if (ec) return;
    self->add(randomAlert(self->rng));
    self->scheduleLive();
  });
}

Server::Server(Options opt) : impl_(std::make_shared<Impl>()) {
  impl_->opt = std::move(opt);
  if (!impl_->opt.certFile.empty()) {
    impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(impl_->opt.certFile);
    impl_->tls->use_private_key_file(impl_->opt.keyFile, ssl::context::pem);
  }
  for (int i = 0; i < impl_->opt.preload; ++i) impl_->add(randomAlert(impl_->rng));
  impl_->listen();
  impl_->scheduleLive();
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
    for (auto c : std::vector<std::shared_ptr<Conn>>(i->conns.begin(), i->conns.end())) c->kill();
    return 0;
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
    return 0;
  });
}

namespace {

// In slices, so the connections' writes go out while the rest is made.
void floodStep(const std::shared_ptr<Server::Impl>& i, int left) {
  for (int k = 0; k < 2000 && left > 0 && !i->stopping; ++k, --left) i->add(randomAlert(i->rng));
  if (left > 0 && !i->stopping) net::post(i->ioc, [i, left] { floodStep(i, left); });
}

}  // namespace

void Server::flood(int n) {
  net::post(impl_->ioc, [i = impl_, n] { floodStep(i, n); });
}

void Server::sendAll(const std::string& json) {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end()))
      if (c->live) c->send(json);
    return 0;
  });
}

void Server::dropAll() {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end())) c->kill();
    return 0;
  });
}

void Server::closeAll(int code, const std::string& reason) {
  impl_->call([&] {
    for (auto c : std::vector<std::shared_ptr<Conn>>(impl_->conns.begin(), impl_->conns.end()))
      if (c->upgraded) c->closeWith(code, reason);
    return 0;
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
    impl_->restartTimer.async_wait([i = impl_.get()](error_code ec) {
      if (!ec && !i->stopping) i->listen();
    });
    return 0;
  });
}

void Server::forget(size_t n) {
  impl_->call([&] {
    for (size_t k = 0; k < n && !impl_->store.empty(); ++k) {
      impl_->store.pop_front();
      ++impl_->forgotten;
    }
    return 0;
  });
}

void Server::restore(size_t n) {
  impl_->call([&] {
    while (impl_->store.size() > n) impl_->store.pop_back();
    impl_->nextSeq = impl_->store.empty() ? impl_->forgotten + 1 : impl_->store.back().seq + 1;
    return 0;
  });
}

void Server::update(const std::function<void(Options&)>& change) {
  impl_->call([&] {
    change(impl_->opt);
    return 0;
  });
}

std::vector<Seen> Server::seen() const {
  std::lock_guard l(impl_->seenMu);
  return impl_->seen;
}

int Server::connections() const {
  std::lock_guard l(impl_->seenMu);
  return static_cast<int>(impl_->seen.size());
}

std::string Server::newest() const {
  return impl_->call([&] { return impl_->store.empty() ? std::string() : impl_->store.back().id; });
}

}  // namespace boardsim

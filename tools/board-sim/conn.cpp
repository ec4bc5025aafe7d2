/*
 * Carries one client from accept to close: optional TLS handshake, HTTP request, then a refusal or
 * a WebSocket upgrade with a hello. After the upgrade, a read loop parses frames while output
 * passes through queue into pending, and flush writes it one buffer at a time. Messages go through
 * send, which applies the configured faults; control frames and HTTP answers go straight to queue.
 * Handlers hold a shared pointer to the connection, and kill ends it by closing the socket and
 * leaving the board's set.
 */
#include "conn.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "faults.h"
#include "wire.h"

namespace boardsim {

using Json = nlohmann::ordered_json;

Conn::Conn(Board& s, tcp::socket sock)
    : srv(s), tcpStream(std::move(sock)), opt(s.opt), idle(s.ioc) {
  // The TLS stream only refers to tcpStream, so tcpStream must stay in place for as long as
  // tlsStream is used.
  if (srv.tls) tlsStream = std::make_unique<ssl::stream<beast::tcp_stream&>>(tcpStream, *srv.tls);
}

// Needs a shared_ptr to own the object already, because shared_from_this fails inside the
// constructor.
void Conn::start() {
  auto self = shared_from_this();
  // One deadline covers both handshake and request; onRequest lifts it, since an upgraded
  // connection may be quiet for long.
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

void Conn::readRequest() {
  auto self = shared_from_this();
  withStream([&](auto& s) {
    http::async_read(s, httpBuffer, req, [self](error_code ec, size_t) {
      // What is no HTTP request (a TLS handshake sent to a plain board, say) gets the answer a
      // web server gives it.
      if (ec && ec.category() == http::make_error_code(http::error::bad_version).category())
        return self->respond(400, "Bad Request\n", "text/plain");
      if (ec) return self->kill();
      self->onRequest();
    });
  });
}

void Conn::respond(int status, const std::string& body, const std::string& type) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " +
                  std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
  if (opt.holdOpen) {
    // No length: the body ends only when the connection does, and this one stays open.
    r += "Content-Type: " + type + "\r\n\r\n" + body;
    // closing stays false here, so flush does not go on to finish when the body is out.
    queue(std::move(r));
    return;
  }
  r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  r += body;
  // Tells flush to call finish once the last pending byte has been written.
  closing = true;
  queue(std::move(r));
}

// Messages without end, made as the connection drains: the next slice when the last went out.
void Conn::endless(std::function<std::string()> make) {
  // flush calls refill whenever pending runs empty, so the peer's reading speed sets the pace and
  // memory stays near a slice or two.
  refill = [this, make = std::move(make)] {
    std::string frames;
    while (frames.size() < 256 * 1024) appendFrame(frames, 0x1, make());
    sent += 1;
    queue(std::move(frames));
  };
  refill();
}

void Conn::onRequest() {
  tcpStream.expires_never();
  std::string target(req.target());
  std::string want = opt.pathPrefix + "/api/v1/monitor";
  {
    std::lock_guard l(srv.seenMu);
    Seen s;
    s.authorization = std::string(req[http::field::authorization]);
    s.userAgent = std::string(req[http::field::user_agent]);
    // Recorded before the checks below, so refused connections show up too. The index is kept
    // rather than a pointer because the vector may move its elements as it grows; entries must
    // therefore keep their positions.
    srv.seen.push_back(std::move(s));
    seenIndex = srv.seen.size() - 1;
  }
  if (opt.refuseStatus) return respond(opt.refuseStatus, opt.refuseBody, "application/json");
  // The whole target is compared, so even an added query string gets a 404.
  if (target != want) return respond(404, "404 page not found\n", "text/plain");
  if (!beast::websocket::is_upgrade(req)) return respond(400, "not a WebSocket upgrade\n", "text/plain");
  if (req[http::field::authorization] != "Bearer " + opt.token)
    return respond(401, R"({"error":"invalid_token","message":"token revoked or unknown"})", "application/json");
  std::string r = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  acceptKey(std::string(req[http::field::sec_websocket_key])) + "\r\n" + opt.upgradeHeaders + "\r\n";
  upgraded = true;
  // Bytes read past the request belong to the frames.
  in.assign(static_cast<const char*>(httpBuffer.data().data()), httpBuffer.size());
  // The upgrade answer skips held, so the offsets in splitAt count from the first byte after it.
  if (!opt.splitAt.empty()) {
    splitting = true;
    pending += r;  // goes out with the first piece
  } else {
    queue(std::move(r));
  }
  // Raw bytes take the place of the hello, and onText then records messages without answering
  // them.
  if (!opt.raw.empty()) {
    queue(opt.raw);
    return readFrames();
  }
  Json hello = {{"type", "hello"},       {"protocol", opt.protocol}, {"board", opt.name},
                {"version", opt.version},
                {"types", Json::parse(!opt.kinds.empty() ? opt.kinds : opt.helloTypes ? kindsJSON() : "[]")},
                {"time", nowRFC3339()}};
  send(hello.dump());
  readFrames();
}

// One message, with the connection's faults applied in front of it.
void Conn::send(const std::string& json) {
  if (dead || closing || silent) return;
  switch (faults::instead(opt, sent)) {
    case faults::Instead::FallSilent: silent = true; return;
    case faults::Instead::Drop: return kill();
    case faults::Instead::Close: return closeWith(opt.closeCode, opt.closeReason);
    case faults::Instead::Nothing: break;
  }
  std::string frames = faults::extraFrames(opt, sent);
  frames += faults::textFrames(opt, json);
  // The comparison uses the count before this message: trickleAfter 2 picks the message that finds
  // sent at 2. trickle writes through queue, so silent does not stop it.
  if (sent++ == opt.trickleAfter) {
    silent = true;  // nothing after it
    return trickle(std::move(frames));
  }
  queue(std::move(frames));
  armIdle();
}

void Conn::armIdle() {
  auto self = shared_from_this();
  // Setting a new expiry cancels the earlier wait, whose handler sees an error and returns. A ping
  // thus follows a full idle period without a message, and sending it arms the timer again.
  idle.expires_after(opt.idle);
  idle.async_wait([self](error_code ec) {
    if (ec || self->dead) return;
    self->send(Json{{"type", "ping"}, {"time", nowRFC3339()}}.dump());
  });
}

void Conn::closeWith(int code, const std::string& reason) {
  if (dead || closing) return;
  std::string payload;
  // The code goes out high byte first, as WebSocket requires: 1001 becomes 0x03 0xE9.
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload += reason;
  std::string f;
  appendFrame(f, 0x8, payload);
  closing = true;
  idle.cancel();
  queue(std::move(f));
}

void Conn::queue(std::string bytes) {
  if (dead) return;
  if (splitting) {
    held += bytes;
    if (!pausing) release();
    return;
  }
  pending += bytes;
  if (!writing) flush();
}

// Lets the held bytes out up to the next cut; at a cut, the rest waits for the pause.
void Conn::release() {
  const auto& cuts = opt.splitAt;
  size_t upto = held.size();
  // heldFrom is the offset of held's first byte. With cuts 5 and 12 and 20 bytes held from offset
  // 0, successive calls release 5, 7 and 8 bytes. The inner min keeps the unsigned subtraction
  // from wrapping when a cut lies behind heldFrom.
  if (nextCut < cuts.size()) upto = std::min(upto, cuts[nextCut] - std::min(cuts[nextCut], heldFrom));
  pending.append(held, 0, upto);
  held.erase(0, upto);
  heldFrom += upto;
  if (nextCut >= cuts.size()) splitting = false;
  if (!writing) flush();
  // Short of the cut there is nothing to pause for yet; the next queue call brings more bytes and
  // tries again.
  if (!splitting || heldFrom < cuts[nextCut]) return;
  ++nextCut;
  pausing = true;
  auto self = shared_from_this();
  auto t = std::make_shared<net::steady_timer>(srv.ioc, opt.splitPause);
  // The handler owns the timer through t; without that copy it would be destroyed on return and
  // the wait cancelled.
  t->async_wait([self, t](error_code ec) {
    self->pausing = false;
    if (!ec && !self->dead) self->release();
  });
}

void Conn::flush() {
  // refill queues its slice, and queue calls flush again, so on return the slice is already being
  // written and pending is empty.
  if (pending.empty() && refill && !closing && !dead) refill();
  if (pending.empty()) {
    if (closing) finish();
    return;
  }
  writing = true;
  // The buffer must not change during an async write, so new output gathers in pending while
  // inflight goes out. The writing flag keeps a second write from overlapping the first.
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
void Conn::finish() {
  error_code ec;
  // A refused request has no read loop to notice the peer leaving, so a timer ends it after 200
  // ms; TLS connections take the same path. On a plain WebSocket, the read loop calls kill when
  // the peer closes.
  if (!upgraded || tlsStream) {
    auto self = shared_from_this();
    auto t = std::make_shared<net::steady_timer>(srv.ioc, std::chrono::milliseconds(200));
    t->async_wait([self, t](error_code) { self->kill(); });
    tcpStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    return;
  }
  tcpStream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

void Conn::readFrames() {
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

void Conn::parseFrames() {
  // One read may bring several frames or part of one; without a whole frame, the loop leaves and
  // waits for more bytes.
  for (;;) {
    bool tooBig;
    auto f = takeFrame(in, tooBig);
    if (tooBig) return kill();
    if (!f) return;
    if (f->opcode == 0x1) {
      onText(f->payload);
    } else if (f->opcode == 0x8) {
      const std::string& p = f->payload;
      // Bytes 0x03 0xE8 give 3 * 256 + 232 = 1000. A close without a code counts as 1005,
      // WebSocket's number for no status received.
      int code = p.size() >= 2 ? (static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]) : 1005;
      {
        std::lock_guard l(srv.seenMu);
        srv.seen[seenIndex].closes.emplace_back(code, p.size() > 2 ? p.substr(2) : "");
      }
      if (opt.ignoreClose) continue;
      if (opt.garbledClose) {
        queue(std::string("\xf1\x00", 2));  // reserved bits set: not a frame of any protocol in use
        continue;
      }
      // If closing is already set, a close frame or its answer has been queued, so no second one
      // is sent. The reply echoes the code without the reason.
      if (!closing) {
        std::string frame;
        appendFrame(frame, 0x8, p.substr(0, 2));
        closing = true;
        idle.cancel();
        queue(std::move(frame));
      }
    } else if (f->opcode == 0xA) {
      std::lock_guard l(srv.seenMu);
      ++srv.seen[seenIndex].pongs;
    } else if (f->opcode == 0x9) {
      std::string frame;
      // Pongs bypass send, so they are neither counted in sent nor held back by silent.
      appendFrame(frame, 0xA, f->payload);
      queue(std::move(frame));
    }
  }
}

void Conn::onText(const std::string& text) {
  {
    std::lock_guard l(srv.seenMu);
    srv.seen[seenIndex].resumes.push_back(text);
  }
  // Once live, later resume messages are recorded but start no second replay.
  if (live || !opt.raw.empty()) return;
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || j.value("type", "") != "resume") return;
  std::string after = j.contains("after") && j["after"].is_string() ? j["after"].get<std::string>() : "";
  int recent = j.contains("recent") && j["recent"].is_number_integer() ? j["recent"].get<int>() : 0;
  // This path leaves live false, so deliver adds no alerts to the endless replay.
  if (opt.endlessReplay > 0) return endless(faults::endlessReplay(opt, srv.nextSeq));
  std::vector<const Stored*> replay;
  if (!after.empty()) {
    uint64_t seq = std::strtoull(after.c_str(), nullptr, 10);
    uint64_t oldest = srv.store.empty() ? srv.nextSeq : srv.store.front().seq;
    // A gap is reported only if something between the client's last alert and the store is lost:
    // with 10 the oldest, after 7 gives 8 < 10 and a gap, while after 9 gives none.
    if (srv.forgotten > 0 && seq + 1 < oldest && !srv.store.empty())
      send(Json{{"type", "gap"}, {"oldest", srv.store.front().id}}.dump());
    for (const auto& s : srv.store)
      if (s.seq > seq) replay.push_back(&s);
  } else if (recent > 0) {
    // At most 100 alerts, and no more than are stored: recent 250 with 30 stored gives 30, sent
    // oldest first.
    size_t n = std::min<size_t>({static_cast<size_t>(recent), 100, srv.store.size()});
    for (size_t i = srv.store.size() - n; i < srv.store.size(); ++i) replay.push_back(&srv.store[i]);
  }
  for (const auto* s : replay) send(s->message);
  if (!opt.errorBeforeCatchUp.empty())
    send(Json{{"type", "error"}, {"error", "busy"}, {"message", opt.errorBeforeCatchUp}}.dump());
  send(Json{{"type", "caught_up"}, {"latest", srv.store.empty() ? "" : srv.store.back().id}}.dump());
  // Set after caught_up, so new alerts from deliver come behind the replay.
  live = true;
  if (opt.errorFlood > 0) endless([m = faults::errorFlood(opt)] { return m; });
}

// The bytes one at a time, each on its own timer.
void Conn::trickle(std::string bytes) {
  if (dead || bytes.empty()) return;
  // One byte every 50 ms makes a 200-byte frame take about ten seconds.
  queue(bytes.substr(0, 1));
  auto self = shared_from_this();
  auto t = std::make_shared<net::steady_timer>(srv.ioc, std::chrono::milliseconds(50));
  t->async_wait([self, t, rest = bytes.substr(1)](error_code ec) mutable {
    if (!ec) self->trickle(std::move(rest));
  });
}

void Conn::deliver(const Stored& s, const Stored* previous) {
  if (!live) return;
  send(s.message);
  // With alert 5 following 4, the client receives 5, 5, 4: a repeat and then one out of order.
  if (opt.duplicates) {
    send(s.message);
    if (previous) send(previous->message);
  }
}

void Conn::kill() {
  if (dead) return;
  // Set first, because closing the socket makes outstanding operations fail and their handlers
  // call kill again.
  dead = true;
  idle.cancel();
  error_code ec;
  tcpStream.socket().close(ec);
  srv.removeConn(shared_from_this());
}

}  // namespace boardsim

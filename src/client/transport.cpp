// All of Asio lives in this one file: it is by far the slowest to compile, and keeping it behind
// Transport lets the rest of the link be plain, quickly built C++.
//
// The WebSocket protocol is spoken here directly, on a plain or TLS socket: the upgrade request and
// its answer (Beast's HTTP parser reads the answer), then frames. Reading frames out of a buffer of
// our own is what lets a burst of alerts cost one system call per 64 KiB instead of a wake-up and a
// timer per message: every complete frame already read is taken before the socket is asked again,
// and the silence limit is one timer that is moved only when it fires.
#include "client/transport.h"

#include "client/frames.h"

#include <netdb.h>
#include <time.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "base/text.h"
#include "protocol/protocol.h"
#include <cstring>
#include <expected>
#include <mutex>
#include <random>
#include <variant>

namespace client::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

using PlainSocket = tcp::socket;
using SecureSocket = ssl::stream<tcp::socket>;

// The steady clock to a few milliseconds, at a fraction of the cost: read once per buffer of
// messages, for a silence limit of seconds. Never ahead of the steady clock, so a deadline from it
// is at most a few milliseconds early.
Clock::time_point coarseNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

constexpr size_t kReadChunk = 64 * 1024;
// Room kept after the bytes read, so that a message can be decoded where it lies.
constexpr size_t kPadding = protocol::kDecodePadding;

std::string closeName(int code) {
  switch (code) {
    case 1000: return "normal closure";
    case 1001: return "going away";
    case 1002: return "protocol error";
    case 1003: return "unsupported data";
    case 1007: return "invalid payload data";
    case 1008: return "policy violation";
    case 1009: return "message too big";
    case 1010: return "mandatory extension";
    case 1011: return "internal server error";
    case 1012: return "service restart";
    case 1013: return "try again later";
    default: return "";
  }
}

// glibc starts getaddrinfo_a's helper thread behind the sanitizers' backs, and their allocator
// then crashes in it: an instrumented build looks names up in place (its tests use names that
// answer at once). Everything else about the lookup is the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAsyncLookup = false;
#else
constexpr bool kAsyncLookup = true;
#endif

// One name lookup, kept whole while glibc's helper may still write into it.
struct PendingLookup {
  gaicb cb{};
  addrinfo hints{};
  std::string host, port;
  ~PendingLookup() {
    if (cb.ar_result) ::freeaddrinfo(cb.ar_result);
  }
};

// Lookups left running are kept until they end by themselves (swept at the next abandon); the
// list is never destroyed, since a helper thread may still be writing at exit.
void abandon(std::unique_ptr<PendingLookup> req) {
  static std::mutex mu;
  static auto* left = new std::vector<std::unique_ptr<PendingLookup>>;
  std::lock_guard lock(mu);
  ::gai_cancel(&req->cb);
  std::erase_if(*left, [](const auto& r) { return ::gai_error(&r->cb) != EAI_INPROGRESS; });
  left->push_back(std::move(req));
}

// getaddrinfo's status as the error Asio's own resolver gives for it, so that the failure
// sentences see the same errors.
error_code addrinfoError(int status) {
  switch (status) {
    case EAI_AGAIN: return net::error::host_not_found_try_again;
    case EAI_BADFLAGS: return net::error::invalid_argument;
    case EAI_FAIL: return net::error::no_recovery;
    case EAI_FAMILY: return net::error::address_family_not_supported;
    case EAI_MEMORY: return net::error::no_memory;
    case EAI_NONAME:
    case EAI_ADDRFAMILY:
    case EAI_NODATA: return net::error::host_not_found;
    case EAI_SERVICE: return net::error::service_not_found;
    case EAI_SOCKTYPE: return net::error::socket_type_not_supported;
    case EAI_SYSTEM: return error_code(errno, boost::system::system_category());
    default: return error_code(status, net::error::get_addrinfo_category());
  }
}

// What the board must answer to the upgrade's key.
std::string acceptFor(const std::string& key) {
  std::string s = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  return base::base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

NetError protocolError(const std::string& what, const std::string& host) {
  return NetError{NetError::Other, what, what, host, 0};
}

}  // namespace

struct Transport::Impl {
  net::io_context ioc{1};
  // Made on the first secure dial: loading the system's trust store costs time and memory that a
  // plain board never needs.
  std::unique_ptr<ssl::context> ctx;
  std::string extraCAFile;
  std::string ctxError;
  std::atomic<bool> cancelled{false};
  // Set by interrupt(): ends the current wait and every later one, like a cancel, until cleared.
  std::atomic<bool> interrupted{false};
  bool limitHit = false;
  std::string limitWhy;
  bool dialTimedOut = false;
  net::steady_timer limitTimer{ioc};
  net::steady_timer sleeper{ioc};
  net::steady_timer dialTimer{ioc};
  net::steady_timer closeTimer{ioc};
  net::steady_timer lookupTimer{ioc};
  net::steady_timer silenceTimer{ioc};
  std::variant<std::monostate, std::unique_ptr<PlainSocket>, std::unique_ptr<SecureSocket>> sock;
  std::string host;
  std::mt19937 maskSource{std::random_device{}()};

  FrameReader frames{kPadding};

  bool reading = false;  // a wait for bytes is under way
  bool writing = false;
  // The silence limit: a wait for the rest of a message that passes this deadline ends as silent.
  // The timer is moved only when it fires, never per message.
  Clock::time_point silenceDeadline{};
  bool silenceArmed = false;
  bool silent = false;

  int cancelCloseCode = 0;
  std::string cancelCloseReason;
  bool closeStarted = false;  // our close frame went out (or is going)
  bool closePending = false;  // and the board's answer has not come yet

  template <class F>
  void withStream(F&& f) {
    if (auto* p = std::get_if<std::unique_ptr<PlainSocket>>(&sock)) f(**p);
    if (auto* s = std::get_if<std::unique_ptr<SecureSocket>>(&sock)) f(**s);
  }
  bool open() const { return !std::holds_alternative<std::monostate>(sock); }
  tcp::socket* lowest() {
    if (auto* p = std::get_if<std::unique_ptr<PlainSocket>>(&sock)) return p->get();
    if (auto* s = std::get_if<std::unique_ptr<SecureSocket>>(&sock)) return &(*s)->next_layer();
    return nullptr;
  }
  SSL* tlsHandle() {
    if (auto* s = std::get_if<std::unique_ptr<SecureSocket>>(&sock)) return (*s)->native_handle();
    return nullptr;
  }

  void cancelSocket() {
    if (auto* s = lowest()) {
      error_code ignored;
      s->cancel(ignored);
    }
  }
  void closeSocket() {
    if (auto* s = lowest()) {
      error_code ignored;
      s->close(ignored);
    }
  }

  // Runs on the io thread, posted by cancel() or by the overall limit. A wait for a message is
  // ended with a proper close when one was asked for (the board's answer then ends the wait);
  // anything else is cut.
  void cancelNow(bool properClose) {
    cancelled = true;
    sleeper.cancel();
    dialTimer.cancel();
    if (properClose && reading && !writing && cancelCloseCode && !closeStarted) {
      startClose(cancelCloseCode, cancelCloseReason);
      return;
    }
    cancelSocket();
  }

  bool halted() const { return cancelled || interrupted; }

  // Runs on the io thread, posted by interrupt(): a wait for a message ends with a proper close,
  // a dial or a pause is cut. Acts only while the interrupt still stands (a cleared one is
  // stale).
  void interruptNow() {
    if (!interrupted) return;
    sleeper.cancel();
    dialTimer.cancel();
    if (reading && !writing && cancelCloseCode && !closeStarted) {
      startClose(cancelCloseCode, cancelCloseReason);
      return;
    }
    cancelSocket();
  }

  template <class Done>
  void runUntil(Done done) {
    while (!done()) {
      if (ioc.stopped()) ioc.restart();
      ioc.run_one();
    }
  }

  // An op started with the given start function, waited for on this thread.
  template <class Start>
  error_code await(Start start) {
    bool done = false;
    error_code result;
    start([&](error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    runUntil([&] { return done; });
    return result;
  }

  // A client frame: always masked, never fragmented.
  std::string frame(uint8_t opcode, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 14);
    out.push_back(static_cast<char>(0x80 | opcode));
    size_t n = payload.size();
    if (n < 126) {
      out.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
      out.push_back(static_cast<char>(0x80 | 126));
      out.push_back(static_cast<char>(n >> 8));
      out.push_back(static_cast<char>(n & 0xFF));
    } else {
      out.push_back(static_cast<char>(0x80 | 127));
      for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF));
    }
    uint32_t m = static_cast<uint32_t>(maskSource());
    char mask[4] = {static_cast<char>(m >> 24), static_cast<char>(m >> 16), static_cast<char>(m >> 8), static_cast<char>(m)};
    out.append(mask, 4);
    size_t at = out.size();
    out.append(payload);
    for (size_t i = 0; i < n; ++i) out[at + i] ^= mask[i % 4];
    return out;
  }

  error_code writeAll(const std::string& bytes) {
    writing = true;
    error_code ec;
    withStream([&](auto& s) { ec = await([&](auto h) { net::async_write(s, net::buffer(bytes), h); }); });
    writing = false;
    return ec;
  }

  void startClose(int code, const std::string& reason) {
    closeStarted = closePending = true;
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload += reason.substr(0, 123);
    // A board that never answers the close would hold the connection for as long as it likes:
    // after its second, the connection is cut.
    closeTimer.expires_after(std::chrono::seconds(1));
    closeTimer.async_wait([this](error_code ec) {
      if (ec || !closePending) return;
      closePending = false;
      closeSocket();
    });
    // Written without waiting: a read may be under way, and the answer ends it.
    auto bytes = std::make_shared<std::string>(frame(0x8, payload));
    writing = true;
    withStream([&](auto& s) {
      net::async_write(s, net::buffer(*bytes), [this, bytes](error_code ec, size_t) {
        writing = false;
        if (ec) closePending = false;
      });
    });
  }

  NetError stopped() const {
    if (limitHit) return NetError{NetError::Other, limitWhy, limitWhy, host, 0};
    return NetError{NetError::Cancelled, "operation cancelled", "operation cancelled", host, 0};
  }

  NetError classify(const error_code& ec, SSL* tls) const {
    if (halted()) return stopped();
    NetError e;
    e.host = host;
    e.text = ec.message();
    e.innermost = e.text;
    if (ec.category() == net::error::get_netdb_category() || ec.category() == net::error::get_addrinfo_category()) {
      e.cls = ec == net::error::host_not_found ? NetError::NoSuchHost : NetError::Lookup;
    } else if (ec == net::error::connection_refused) {
      e.cls = NetError::Refused;
    } else if (ec == net::error::network_unreachable || ec == net::error::host_unreachable) {
      e.cls = NetError::Unreachable;
    } else if (ec == net::error::connection_reset || ec == net::error::connection_aborted) {
      e.cls = NetError::Reset;
    } else if (ec == net::error::timed_out || ec == beast::error::timeout) {
      e.cls = NetError::TimedOut;
    } else if (tls && ec.category() == net::error::get_ssl_category()) {
      long v = SSL_get_verify_result(tls);
      if (v != X509_V_OK) {
        e.text = e.innermost = X509_verify_cert_error_string(v);
        switch (v) {
          case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
          case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
          case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
          case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
          case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            e.cls = NetError::Untrusted;
            break;
          case X509_V_ERR_HOSTNAME_MISMATCH:
          case X509_V_ERR_IP_ADDRESS_MISMATCH:
          case X509_V_ERR_EMAIL_MISMATCH:
            e.cls = NetError::WrongName;
            break;
          default:
            e.cls = NetError::BadCert;
        }
      }
    }
    return e;
  }

  // The board's addresses. A name is looked up by glibc's own helper thread (getaddrinfo_a) and
  // polled, so a lookup that hangs is simply left behind when the dial's limit passes or the link
  // stops: quitting never waits for a resolver. An address given as numbers needs no lookup.
  std::expected<std::vector<tcp::endpoint>, error_code> lookup(const std::string& port, bool literal) {
    auto req = std::make_unique<PendingLookup>();
    req->host = host;
    req->port = port;
    req->hints.ai_family = AF_UNSPEC;
    req->hints.ai_socktype = SOCK_STREAM;
    req->hints.ai_flags = AI_NUMERICSERV | (literal ? AI_NUMERICHOST : 0);
    int status;
    if (literal || !kAsyncLookup) {
      status = ::getaddrinfo(req->host.c_str(), req->port.c_str(), &req->hints, &req->cb.ar_result);
    } else {
      req->cb.ar_name = req->host.c_str();
      req->cb.ar_service = req->port.c_str();
      req->cb.ar_request = &req->hints;
      gaicb* list[1] = {&req->cb};
      status = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
      if (status == 0) status = ::gai_error(&req->cb);
      auto pause = std::chrono::milliseconds(1);
      for (; status == EAI_INPROGRESS; status = ::gai_error(&req->cb)) {
        if (halted() || dialTimedOut) {
          abandon(std::move(req));
          return std::unexpected(error_code(net::error::operation_aborted));
        }
        lookupTimer.expires_after(pause);
        await([&](auto h) { lookupTimer.async_wait(h); });
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
      }
    }
    if (status != 0) return std::unexpected(addrinfoError(status));
    std::vector<tcp::endpoint> out;
    for (const addrinfo* a = req->cb.ar_result; a; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      tcp::endpoint ep;
      if (a->ai_addrlen > ep.capacity()) continue;
      std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
      ep.resize(a->ai_addrlen);
      out.push_back(ep);
    }
    if (out.empty()) return std::unexpected(error_code(net::error::host_not_found));
    return out;
  }


  // A dial that did not get through: cancelled, out of time, or an error of the network's.
  Outcome dialFailure(const error_code& ec, SSL* tls) const {
    Outcome out;
    if (dialTimedOut && !halted())
      out.what = Outcome::Silent;
    else
      out.error = classify(ec, tls);
    return out;
  }

  Outcome failed(NetError e) {
    Outcome out;
    out.error = std::move(e);
    return out;
  }

  // Room for a read at the end of the buffer: what was taken is dropped from the front first.
  void makeRoom() {
    if (head > 0 && (head == tail || buf.size() - tail < kReadChunk + kPadding)) {
      std::memmove(buf.data(), buf.data() + head, tail - head);
      tail -= head;
      head = 0;
    }
    if (buf.size() - tail < kReadChunk + kPadding) buf.resize(tail + kReadChunk + kPadding);
  }

  // One read of whatever the socket has, up to a chunk.
  error_code readSome() {
    makeRoom();
    size_t got = 0;
    error_code ec;
    reading = true;
    withStream([&](auto& s) {
      ec = await([&](auto h) {
        s.async_read_some(net::buffer(buf.data() + tail, buf.size() - tail - kPadding), [&got, h](error_code e, size_t n) mutable {
          got = n;
          h(e);
        });
      });
    });
    reading = false;
    tail += got;
    return ec;
  }

  void armSilence() {
    if (silenceArmed) return;
    silenceArmed = true;
    silenceTimer.expires_at(silenceDeadline);
    silenceTimer.async_wait([this](error_code ec) {
      silenceArmed = false;
      if (ec || !reading) return;
      if (Clock::now() >= silenceDeadline) {
        silent = true;
        cancelSocket();
      } else {
        armSilence();
      }
    });
  }

  NetError closedBy(int code, const std::string& reason) const {
    std::string name = closeName(code);
    std::string text = "status " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
    if (!reason.empty()) text += ": " + reason;
    return NetError{NetError::Closed, text, text, host, code};
  }

  // A close with this status (none for 0), sent at once unless a close already went out.
  void answerClose(int code) {
    if (closeStarted) return;
    closeStarted = true;
    if (writing) return;
    const char status[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    (void)writeAll(frame(0x8, std::string_view(status, code ? 2 : 0)));
  }

  // Takes frames from the buffer until a message is whole, the connection ends, or the rest of a
  // frame is still to come (nothing then). Pings are answered on the way.
  std::optional<Outcome> takeFrames() {
    for (;;) {
      size_t used;
      Frame f = frames.next(buf.data() + head, tail - head, used);
      head += used;
      switch (f.kind) {
        case Frame::More: return std::nullopt;
        case Frame::Text:
        case Frame::Binary: {
          Outcome o;
          o.what = f.kind == Frame::Text ? Outcome::Done : Outcome::Binary;
          o.message = f.payload;
          return o;
        }
        case Frame::Ping:
          if (!closeStarted && !writing) (void)writeAll(frame(0xA, f.payload));
          break;
        case Frame::Close:
          // The end of a close we began, or one of the board's own, which is answered.
          if (closeStarted)
            closePending = false;
          else
            answerClose(f.answer);
          return failed(halted() ? stopped() : closedBy(f.code, std::string(f.payload)));
        case Frame::Fail: {
          answerClose(f.answer);
          NetError e = protocolError(f.why, host);
          if (f.answer == 1007) e.cls = NetError::NotUTF8;
          return failed(std::move(e));
        }
      }
    }
  }

  template <class S>
  Outcome handshake(S& s, const std::vector<tcp::endpoint>& endpoints, const std::string& hostPort,
                    const std::string& target, const std::string& token, const std::string& userAgent) {
    auto fail = [&](const error_code& ec) { return dialFailure(ec, tlsHandle()); };
    tcp::socket& low = *lowest();
    auto ec = await([&](auto h) { net::async_connect(low, endpoints, h); });
    if (ec || halted() || dialTimedOut) return fail(ec);
    low.set_option(tcp::no_delay(true), ec);
    if constexpr (std::is_same_v<S, SecureSocket>) {
      ec = await([&](auto h) { s.async_handshake(ssl::stream_base::client, h); });
      if (ec || halted() || dialTimedOut) return fail(ec);
    }
    unsigned char nonce[16];
    for (auto& b : nonce) b = static_cast<unsigned char>(maskSource());
    std::string key = base::base64(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce));
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + hostPort +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " + token +
                          "\r\nUser-Agent: " + userAgent + "\r\n\r\n";
    ec = writeAll(request);
    if (ec || halted() || dialTimedOut) return fail(ec);

    beast::flat_buffer answerBuf;
    http::response_parser<http::string_body> answer;
    answer.header_limit(16 * 1024);
    answer.body_limit(boost::none);
    answer.eager(true);
    ec = await([&](auto h) { http::async_read_header(s, answerBuf, answer, h); });
    if (!answer.is_header_done()) return fail(ec);
    int status = static_cast<int>(answer.get().result_int());
    if (status != 101) {
      // A refusal: its status and its body's first bytes decide. The body may be cut short, or
      // come without a length on a connection the board holds open: a second's grace, no more.
      net::steady_timer grace(ioc);
      grace.expires_after(std::chrono::seconds(1));
      grace.async_wait([this](error_code e) {
        if (!e) cancelSocket();
      });
      while (!ec && !answer.is_done() && answer.get().body().size() < 1024 && !halted() && !dialTimedOut)
        ec = await([&](auto h) { http::async_read_some(s, answerBuf, answer, h); });
      grace.cancel();
      if (halted()) return fail(ec);
      Outcome out;
      out.what = Outcome::Refused;
      out.status = status;
      out.data = answer.get().body().substr(0, 1024);
      return out;
    }
    const auto& h = answer.get();
    if (!http::token_list(h[http::field::upgrade]).exists("websocket") ||
        !http::token_list(h[http::field::connection]).exists("upgrade") ||
        h[http::field::sec_websocket_accept] != acceptFor(key) ||
        // Nothing was asked for, so nothing may be agreed to.
        h.count(http::field::sec_websocket_extensions) || h.count(http::field::sec_websocket_protocol))
      return failed(protocolError("the board's answer to the upgrade is not a WebSocket one", host));
    // Bytes past the answer are the board's first frames.
    auto rest = answerBuf.data();
    head = tail = 0;
    buf.resize(std::max(kReadChunk * 2, rest.size() + kReadChunk) + kPadding);
    std::memcpy(buf.data(), rest.data(), rest.size());
    tail = rest.size();
    Outcome out;
    out.what = Outcome::Done;
    return out;
  }

  std::vector<char> buf;
  size_t head = 0, tail = 0;  // the bytes read and not yet taken: buf[head, tail)
};

Transport::Transport(const std::string& extraCAFile) : impl_(std::make_unique<Impl>()) {
  impl_->extraCAFile = extraCAFile;
}

Transport::~Transport() { drop(); }

void Transport::cancel() {
  impl_->cancelled = true;
  net::post(impl_->ioc, [i = impl_.get()] { i->cancelNow(true); });
}

void Transport::closeOnCancel(int code, const std::string& reason) {
  impl_->cancelCloseCode = code;
  impl_->cancelCloseReason = reason;
}

bool Transport::cancelled() const { return impl_->cancelled; }

void Transport::interrupt() {
  impl_->interrupted = true;
  net::post(impl_->ioc, [i = impl_.get()] { i->interruptNow(); });
}

bool Transport::interrupted() const { return impl_->interrupted; }

void Transport::clearInterrupt() {
  Impl& m = *impl_;
  // An interrupt still queued acts now, before it is cleared, not in a later wait.
  m.ioc.restart();
  m.ioc.poll();
  m.interrupted = false;
}

void Transport::limitTotal(std::chrono::nanoseconds limit, const std::string& why) {
  impl_->limitWhy = why;
  impl_->limitTimer.expires_after(limit);
  impl_->limitTimer.async_wait([i = impl_.get()](error_code ec) {
    if (ec) return;
    i->limitHit = true;
    i->cancelNow(false);
  });
}

Outcome Transport::dial(const std::string& url, const std::string& token, const std::string& userAgent,
                        std::chrono::nanoseconds limit) {
  Impl& m = *impl_;
  drop();
  Outcome out;
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    out.error = NetError{NetError::Other, parsed.error().message(), parsed.error().message(), "", 0};
    return out;
  }
  const auto& u = *parsed;
  bool secure = u.scheme() == "wss";
  bool literal = u.host_type() == boost::urls::host_type::ipv4 || u.host_type() == boost::urls::host_type::ipv6;
  m.host = u.host_type() == boost::urls::host_type::ipv6 ? u.host_ipv6_address().to_string() : std::string(u.host());
  std::string port = u.has_port() && !u.port().empty() ? std::string(u.port()) : (secure ? "443" : "80");
  std::string target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  std::string hostPort(u.encoded_host_and_port());
  if (m.halted()) {
    out.error = m.stopped();
    return out;
  }
  if (secure && !m.ctx) {
    m.ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    error_code ec;
    m.ctx->set_default_verify_paths(ec);
    m.ctx->set_verify_mode(ssl::verify_peer);
    if (!m.extraCAFile.empty()) {
      m.ctx->load_verify_file(m.extraCAFile, ec);
      if (ec) m.ctxError = "could not load the certificates in " + m.extraCAFile + " (" + ec.message() + ")";
    }
  }
  if (secure && !m.ctxError.empty()) {
    out.error = NetError{NetError::Other, m.ctxError, m.ctxError, m.host, 0};
    return out;
  }

  m.dialTimedOut = false;
  m.dialTimer.expires_after(limit);
  m.dialTimer.async_wait([&m](error_code ec) {
    if (ec) return;
    m.dialTimedOut = true;
    m.cancelSocket();
  });
  auto found = m.lookup(port, literal);
  if (!found || m.halted() || m.dialTimedOut) {
    m.dialTimer.cancel();
    return m.dialFailure(found ? error_code() : found.error(), nullptr);
  }

  if (secure) {
    auto s = std::make_unique<SecureSocket>(m.ioc, *m.ctx);
    SSL* tls = s->native_handle();
    if (literal) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), m.host.c_str());
    } else {
      SSL_set_tlsext_host_name(tls, m.host.c_str());
      SSL_set1_host(tls, m.host.c_str());
    }
    m.sock = std::move(s);
  } else {
    m.sock = std::make_unique<PlainSocket>(m.ioc);
  }
  m.withStream([&](auto& s) { out = m.handshake(s, *found, hostPort, target, token, userAgent); });
  m.dialTimer.cancel();
  if (out.what != Outcome::Done) drop();
  return out;
}

Outcome Transport::read(std::chrono::nanoseconds limit) {
  Impl& m = *impl_;
  if (m.halted() || !m.open()) return m.failed(m.stopped());
  bool waited = false;
  for (;;) {
    if (auto o = m.takeFrames()) return std::move(*o);
    // Every read has a deadline of its own, from its first wait, whatever part of the message is
    // already here; a board that trickles bytes falls silent all the same. A message read without
    // a wait costs no clock.
    if (!waited) {
      m.silenceDeadline = coarseNow() + limit;
      waited = true;
    }
    m.armSilence();
    auto ec = m.readSome();
    if (!ec) continue;
    if (m.silent && !m.halted() && !m.closeStarted) {
      m.silent = false;
      Outcome o;
      o.what = Outcome::Silent;
      return o;
    }
    m.closePending = false;  // no answer to a close can come now
    return m.failed(m.classify(ec, m.tlsHandle()));
  }
}

std::optional<NetError> Transport::write(const std::string& text) {
  Impl& m = *impl_;
  if (m.halted() || !m.open()) return m.stopped();
  auto ec = m.writeAll(m.frame(0x1, text));
  if (ec) return m.classify(ec, nullptr);
  return std::nullopt;
}

void Transport::close(int code, const std::string& reason) {
  Impl& m = *impl_;
  // Let a cancel that is already queued run first, so it cannot cut the close short.
  m.ioc.restart();
  m.ioc.poll();
  if (m.open() && !m.closeStarted) m.startClose(code, reason);
  // The board's answer: whatever it sends before it is dropped; the close's own timer ends a wait
  // for a board that never answers.
  while (m.closePending && m.open()) {
    if (auto o = m.takeFrames()) {
      // A message is dropped; anything that ends the connection (a frame it cannot read, one too
      // big, the answer itself) ends the wait.
      if (o->what == Outcome::Failed) m.closePending = false;
      continue;
    }
    if (m.readSome()) m.closePending = false;
  }
  drop();
}

void Transport::drop() {
  Impl& m = *impl_;
  m.closeSocket();
  // A write under way ends now that the socket is shut; let it finish before the socket goes.
  m.runUntil([&] { return !m.writing; });
  m.closeTimer.cancel();
  m.sock = std::monostate{};
  m.head = m.tail = 0;
  m.frames.reset();
  m.closeStarted = m.closePending = false;
  m.silent = false;
}

bool Transport::sleep(std::chrono::nanoseconds d) {
  Impl& m = *impl_;
  if (m.halted()) return false;
  m.sleeper.expires_after(d);
  m.await([&](auto h) { m.sleeper.async_wait(h); });
  return !m.halted();
}

void Transport::waitCancelled() {
  Impl& m = *impl_;
  while (!m.cancelled) {
    m.sleeper.expires_at(net::steady_timer::time_point::max());
    m.await([&](auto h) { m.sleeper.async_wait(h); });
  }
}

}  // namespace client::detail

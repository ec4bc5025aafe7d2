// The connection itself: one io_context, a plain or TLS socket, the upgrade request and its answer
// (Beast's HTTP parser reads the answer), the buffer that frames are read from, and the timers.
// The slowest file to compile; keeping it behind Transport lets the rest of the link be plain,
// quickly built C++. Frames are read by frames.h, addresses found by resolve.h, errors sorted by
// classify.h.
//
// Reading frames out of a buffer of our own is what lets a burst of alerts cost one system call per
// 64 KiB instead of a wake-up and a timer per message: every complete frame already read is taken
// before the socket is asked again, and the silence limit is one timer that is moved only when it
// fires.
#include "client/transport.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <cstring>
#include <random>
#include <variant>

#include "base/text.h"
#include "client/classify.h"
#include "client/frames.h"
#include "client/resolve.h"
#include "protocol/protocol.h"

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

// What the board must answer to the upgrade's key.
std::string acceptFor(const std::string& key) {
  std::string s = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  return base::base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// The SHA-256 of the certificate's DER, in lower-case hex; empty when it cannot be had.
std::string digestOf(X509* x) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  std::string out;
  if (!X509_digest(x, EVP_sha256(), md, &n)) return out;
  static const char* kHex = "0123456789abcdef";
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 15]);
  }
  return out;
}

// The certificate as the sysop is shown it. Its names are the board's text, cut to a line's length.
Certificate described(X509* x) {
  Certificate c;
  c.SHA256 = digestOf(x);
  if (c.SHA256.empty()) return c;
  auto name = [](X509_NAME* nm) {
    std::string out;
    if (BIO* b = BIO_new(BIO_s_mem())) {
      X509_NAME_print_ex(b, nm, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
      char* data = nullptr;
      long len = BIO_get_mem_data(b, &data);
      if (len > 0) out.assign(data, static_cast<size_t>(std::min(len, 400L)));
      BIO_free(b);
    }
    return base::toValidUTF8(out);
  };
  c.Subject = name(X509_get_subject_name(x));
  c.Issuer = name(X509_get_issuer_name(x));
  auto when = [](const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || !ASN1_TIME_to_tm(t, &tm)) return base::Instant{};
    return base::Instant(std::chrono::seconds(timegm(&tm)));
  };
  c.NotBefore = when(X509_get0_notBefore(x));
  c.NotAfter = when(X509_get0_notAfter(x));
  return c;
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
  // The board's own certificate as this dial's handshake showed it (its DER), and the pin.
  std::string pin;
  std::string peerDER;
  Certificate refused;
  std::mt19937 maskSource{std::random_device{}()};

  // Text is checked for UTF-8 by the caller's JSON reader, in its own walk over the bytes.
  FrameReader frames{kPadding, false};
  // What the last read came to, kept for the next: a flood reads it for every message, and makes
  // and destroys nothing for it.
  Outcome last;

  bool reading = false;  // a wait for bytes is under way
  bool writing = false;
  // How a plain connection's next read begins. The io_context's epoll sees the socket
  // edge-triggered, so an alert that comes while nothing waits still wakes its next run; but a
  // run for anything else (a write, a poll) may take that wake, and then only a read finds the
  // bytes. drained: the last read found the socket empty after the io_context last ran, so the
  // next one waits first and reads once per wake. filled: the last read filled its room (a
  // flood), so the next one reads at once, through the io_context as always.
  bool drained = false;
  bool filled = false;
  bool readCut = false;  // the wait for bytes was cut: a cancel, the silence limit, the close's timer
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
    if (reading) readCut = true;
    if (auto* s = lowest()) {
      error_code ignored;
      s->cancel(ignored);
    }
  }
  void closeSocket() {
    if (reading) readCut = true;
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
    drained = false;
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

  // After a handshake that failed: the certificate it refused, when the sysop may trust it. With
  // a pin, any certificate refused is a changed one (the pinned one would have been taken).
  void refusedCertificate(Outcome& o) {
    if (o.what != Outcome::Failed || peerDER.empty()) return;
    auto cls = o.error.cls;
    if (!pin.empty() && (cls == NetError::Untrusted || cls == NetError::WrongName || cls == NetError::BadCert))
      o.error.cls = cls = NetError::Changed;
    if (cls != NetError::Untrusted && cls != NetError::WrongName && cls != NetError::Changed) return;
    const auto* p = reinterpret_cast<const unsigned char*>(peerDER.data());
    if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(peerDER.size()))) {
      refused = described(x);
      X509_free(x);
    }
  }

  NetError classified(const error_code& ec, SSL* tls) const { return halted() ? stopped() : classify(ec, tls, host); }

  NetError stopped() const {
    if (limitHit) return NetError{NetError::Other, limitWhy, limitWhy, host, 0};
    return NetError{NetError::Cancelled, "operation cancelled", "operation cancelled", host, 0};
  }

  // A dial that did not get through: cancelled, out of time, or an error of the network's.
  Outcome dialFailure(const error_code& ec, SSL* tls) const {
    Outcome out;
    if (dialTimedOut && !halted())
      out.what = Outcome::Silent;
    else
      out.error = classified(ec, tls);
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
    auto room = net::buffer(buf.data() + tail, buf.size() - tail - kPadding);
    size_t got = 0;
    error_code ec;
    reading = true;
    readCut = false;
    auto* plain = std::get_if<std::unique_ptr<PlainSocket>>(&sock);
    if (plain && !filled) {
      ec = readWoken(**plain, room, got);
    } else {
      // Asio's own read tries the socket, then waits, then reads again: two reads for every
      // message that comes alone, but a flood's next bytes are there already. A TLS stream keeps
      // bytes read and not yet decrypted in buffers of its own, which a wait on the socket cannot
      // see, so it is always read this way.
      withStream([&](auto& s) {
        ec = await([&](auto h) {
          s.async_read_some(room, [&got, h](error_code e, size_t n) mutable {
            got = n;
            h(e);
          });
        });
      });
    }
    filled = !ec && got == room.size();
    reading = false;
    tail += got;
    return ec;
  }

  // A plain read that waits for the socket's wake first when it is known to be empty, so that a
  // message that comes alone costs one wait and one read. The socket is non-blocking; what cuts
  // the wait runs on the io_context, as it does for any other wait.
  error_code readWoken(PlainSocket& s, net::mutable_buffer room, size_t& got) {
    error_code ec;
    got = drained ? 0 : s.read_some(room, ec);
    if (drained || ec == net::error::would_block) {
      // A timer is always set while a read waits (the silence limit); the guard keeps a run from
      // returning at once should there be none.
      auto busy = net::make_work_guard(ioc);
      do {
        if (ioc.stopped()) ioc.restart();
        ioc.run_one();
        if (readCut) {
          got = 0;
          return net::error::operation_aborted;
        }
        // Every run may have taken the socket's wake, whatever else woke it: read after each.
        got = s.read_some(room, ec);
      } while (ec == net::error::would_block);
    }
    drained = !ec && got < room.size();
    return ec;
  }

  // Runs what is ready on the io_context without waiting.
  void poll() {
    drained = false;
    ioc.restart();
    ioc.poll();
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

  // A close with this status (none for 0), sent at once unless a close already went out.
  void answerClose(int code) {
    if (closeStarted) return;
    closeStarted = true;
    if (writing) return;
    const char status[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    (void)writeAll(frame(0x8, std::string_view(status, code ? 2 : 0)));
  }

  const Outcome& keep(Outcome o) {
    last = std::move(o);
    return last;
  }

  // Takes frames from the buffer until a message is whole, the connection ends, or the rest of a
  // frame is still to come (false then); what came is in `last`. Pings are answered on the way.
  bool takeFrames() {
    for (;;) {
      size_t used;
      Frame f = frames.next(buf.data() + head, tail - head, used);
      head += used;
      switch (f.kind) {
        case Frame::More: return false;
        case Frame::Text:
        case Frame::Binary:
          // Only the kind and the message: a failure, which fills the rest, ends the connection.
          last.what = f.kind == Frame::Text ? Outcome::Done : Outcome::Binary;
          last.message = f.payload;
          return true;
        case Frame::Ping:
          if (!closeStarted && !writing) (void)writeAll(frame(0xA, f.payload));
          break;
        case Frame::Close:
          // The end of a close we began, or one of the board's own, which is answered.
          if (closeStarted)
            closePending = false;
          else
            answerClose(f.answer);
          keep(failed(halted() ? stopped() : closedBy(f.code, f.payload, host)));
          return true;
        case Frame::Fail:
          keep(failed(failWith(f.answer, f.why)));
          return true;
      }
    }
  }

  // The connection failed by us, answered with a close of the given status.
  NetError failWith(int answer, const char* why) {
    answerClose(answer);
    NetError e = protocolError(why, host);
    if (answer == 1007) e.cls = NetError::NotUTF8;
    return e;
  }

  template <class S>
  Outcome handshake(S& s, const std::vector<tcp::endpoint>& endpoints, const std::string& hostPort,
                    const std::string& target, const std::string& token, const std::string& userAgent) {
    auto fail = [&](const error_code& ec) { return dialFailure(ec, tlsHandle()); };
    tcp::socket& low = *lowest();
    auto ec = await([&](auto h) { net::async_connect(low, endpoints, h); });
    if (ec || halted() || dialTimedOut) return fail(ec);
    low.set_option(tcp::no_delay(true), ec);
    // A plain stream's reads try the socket themselves (see readWoken); Asio's own operations
    // do not heed this.
    if constexpr (std::is_same_v<S, PlainSocket>) low.non_blocking(true, ec);
    if constexpr (std::is_same_v<S, SecureSocket>) {
      ec = await([&](auto h) { s.async_handshake(ssl::stream_base::client, h); });
      if (ec || halted() || dialTimedOut) {
        Outcome o = fail(ec);
        if (ec == ssl::error::stream_truncated && o.what == Outcome::Failed && o.error.cls == NetError::Other)
          o.error.cls = NetError::CutInTLS;
        refusedCertificate(o);
        return o;
      }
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
  m.poll();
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

const Certificate& Transport::refused() const { return impl_->refused; }

Outcome Transport::dial(const std::string& url, const std::string& token, const std::string& userAgent,
                        std::chrono::nanoseconds limit, const std::string& pin) {
  Impl& m = *impl_;
  drop();
  m.pin = pin;
  m.peerDER.clear();
  m.refused = {};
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
  auto found = resolve(
      m.host, port, literal, [&m] { return m.halted() || m.dialTimedOut; },
      [&m](std::chrono::milliseconds d) {
        m.lookupTimer.expires_after(d);
        m.await([&](auto h) { m.lookupTimer.async_wait(h); });
      });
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
    // Called for each certificate of the chain and each fault found in it. The board's own
    // certificate is kept for the sysop to see; when it is the pinned one it is taken whatever
    // its issuer, name or dates, and no fault is left behind in the result.
    s->set_verify_callback([&m](bool preverified, ssl::verify_context& vc) {
      X509_STORE_CTX* store = vc.native_handle();
      X509* leaf = X509_STORE_CTX_get0_cert(store);
      if (!leaf) return preverified;
      if (m.peerDER.empty()) {
        unsigned char* der = nullptr;
        int n = i2d_X509(leaf, &der);
        if (n > 0) m.peerDER.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
      }
      if (!m.pin.empty() && "sha256:" + digestOf(leaf) == m.pin) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return true;
      }
      return preverified;
    });
    m.sock = std::move(s);
  } else {
    m.sock = std::make_unique<PlainSocket>(m.ioc);
  }
  m.withStream([&](auto& s) { out = m.handshake(s, *found, hostPort, target, token, userAgent); });
  m.dialTimer.cancel();
  if (out.what != Outcome::Done) drop();
  return out;
}

const Outcome& Transport::read(std::chrono::nanoseconds limit) {
  Impl& m = *impl_;
  if (m.halted() || !m.open()) return m.keep(m.failed(m.stopped()));
  bool waited = false;
  for (;;) {
    if (m.takeFrames()) return m.last;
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
      return m.keep(std::move(o));
    }
    m.closePending = false;  // no answer to a close can come now
    return m.keep(m.failed(m.classified(ec, m.tlsHandle())));
  }
}

NetError Transport::notUTF8() { return impl_->failWith(1007, kNotUTF8); }

std::optional<NetError> Transport::write(const std::string& text) {
  Impl& m = *impl_;
  if (m.halted() || !m.open()) return m.stopped();
  auto ec = m.writeAll(m.frame(0x1, text));
  if (ec) return m.classified(ec, nullptr);
  return std::nullopt;
}

void Transport::close(int code, const std::string& reason) {
  Impl& m = *impl_;
  // Let a cancel that is already queued run first, so it cannot cut the close short.
  m.poll();
  if (m.open() && !m.closeStarted) m.startClose(code, reason);
  // The board's answer: whatever it sends before it is dropped; the close's own timer ends a wait
  // for a board that never answers.
  while (m.closePending && m.open()) {
    if (m.takeFrames()) {
      // A message is dropped; anything that ends the connection (a frame it cannot read, one too
      // big, the answer itself) ends the wait.
      if (m.last.what == Outcome::Failed) m.closePending = false;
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
  m.filled = false;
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

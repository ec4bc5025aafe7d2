// All of Beast and Asio lives in this one file: it is by far the slowest to compile, and keeping
// it behind Transport lets the rest of the link be plain, quickly built C++.
#include "client/transport.h"

#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <expected>
#include <mutex>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <variant>

namespace client::detail {

// Passes every byte through, and while the upgrade is under way keeps the first bytes of the
// board's answer. A refusal whose body has no length and whose connection the board holds open
// would otherwise keep Beast reading until the dial's limit: with the status line and the first
// 1024 bytes of the body in hand, the reading ends (end of stream at once past those bytes, a
// second's grace short of them) and the status decides.
template <class Next>
class Upgrade {
 public:
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit Upgrade(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  // The answer so far: its status once the header is whole (0 before), and its body's first bytes.
  int status() const { return status_; }
  std::string body() const { return status_ ? seen_.substr(headerEnd_, 1024) : std::string(); }
  void done() { watching_ = false; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    if (!watching_) return next_.async_read_some(buffers, std::forward<Handler>(handler));
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, size_t)>(
        [this, buffers](auto h) {
          if (status_ && status_ != 101 && seen_.size() - headerEnd_ >= 1024) {
            boost::asio::post(get_executor(),
                              [h = std::move(h)]() mutable { h(boost::asio::error::eof, size_t{0}); });
            return;
          }
          next_.async_read_some(buffers, [this, buffers, h = std::move(h)](boost::system::error_code ec, size_t n) mutable {
            keep(buffers, n);
            h(ec, n);
          });
        },
        handler);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  template <class Buffers>
  void keep(const Buffers& buffers, size_t n) {
    constexpr size_t kMax = 16 * 1024 + 1024;  // a header of any sane size and the body's start
    for (auto it = boost::asio::buffer_sequence_begin(buffers); n > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer b(*it);
      size_t take = std::min(n, b.size());
      seen_.append(static_cast<const char*>(b.data()), std::min(take, kMax - std::min(kMax, seen_.size())));
      n -= take;
    }
    if (status_) return;
    auto end = seen_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    headerEnd_ = end + 4;
    // "HTTP/1.1 502 Bad Gateway": the three digits after the first space.
    auto sp = seen_.find(' ');
    if (sp == std::string::npos || sp + 4 > end) return;
    int code = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
      if (seen_[i] < '0' || seen_[i] > '9') return;
      code = code * 10 + (seen_[i] - '0');
    }
    status_ = code;
    if (status_ != 101) boost::beast::get_lowest_layer(next_).expires_after(std::chrono::seconds(1));
  }

  Next next_;
  bool watching_ = true;
  std::string seen_;
  size_t headerEnd_ = 0;
  int status_ = 0;
};

}  // namespace client::detail

// The closing handshake ends with the transport's own teardown, which the layers below the
// WebSocket stream pass on.
namespace boost::beast {

template <class Next, class Buffer, class Handler>
void async_teardown(role_type role, buffered_read_stream<Next, Buffer>& s, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

template <class Next, class Buffer>
void teardown(role_type role, buffered_read_stream<Next, Buffer>& s, boost::system::error_code& ec) {
  using websocket::teardown;
  teardown(role, s.next_layer(), ec);
}

}  // namespace boost::beast

namespace client::detail {

template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, Upgrade<Next>& s, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  using boost::beast::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

template <class Next>
void teardown(boost::beast::role_type role, Upgrade<Next>& s, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  using boost::beast::teardown;
  teardown(role, s.next_layer(), ec);
}

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Beast's WebSocket stream reads from the socket in small pieces; a read-ahead of 64 KiB takes a
// burst of alerts in one system call.
using ReadAhead = beast::buffered_read_stream<beast::tcp_stream, beast::flat_buffer>;
using PlainWS = websocket::stream<Upgrade<ReadAhead>>;
using SecureWS = websocket::stream<Upgrade<ssl::stream<beast::tcp_stream>>>;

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

}  // namespace

struct Transport::Impl {
  net::io_context ioc{1};
  // Made on the first secure dial: loading the system's trust store costs time and memory that a
  // plain board never needs.
  std::unique_ptr<ssl::context> ctx;
  std::string extraCAFile;
  std::string ctxError;
  std::atomic<bool> cancelled{false};
  bool limitHit = false;
  std::string limitWhy;
  bool dialTimedOut = false;
  net::steady_timer limitTimer{ioc};
  net::steady_timer sleeper{ioc};
  net::steady_timer dialTimer{ioc};
  net::steady_timer closeTimer{ioc};
  net::steady_timer lookupTimer{ioc};
  std::variant<std::monostate, std::unique_ptr<PlainWS>, std::unique_ptr<SecureWS>> ws;
  beast::flat_buffer buffer;
  std::string host;
  bool reading = false;
  int cancelCloseCode = 0;
  std::string cancelCloseReason;
  bool closeStarted = false;
  bool closePending = false;

  template <class F>
  void withStream(F&& f) {
    if (auto* p = std::get_if<std::unique_ptr<PlainWS>>(&ws)) f(**p);
    if (auto* s = std::get_if<std::unique_ptr<SecureWS>>(&ws)) f(**s);
  }

  void cancelSocket() {
    withStream([](auto& s) { beast::get_lowest_layer(s).cancel(); });
  }

  // Runs on the io thread, posted by cancel() or by the overall limit. A read cut off by a socket
  // cancel leaves the stream unusable, so a stream that is waiting for a message is closed
  // properly instead, when a close was asked for; its read then ends by itself.
  void cancelNow(bool properClose) {
    cancelled = true;
    sleeper.cancel();
    dialTimer.cancel();
    if (properClose && reading && cancelCloseCode && !closeStarted) {
      startClose(cancelCloseCode, cancelCloseReason);
      return;
    }
    cancelSocket();
  }

  void startClose(int code, const std::string& reason) {
    closeStarted = closePending = true;
    // The stream's own deadline does not reach a read that is already waiting, so a board that
    // never answers the close would hold it for as long as it likes: after its second, the
    // connection is cut.
    closeTimer.expires_after(std::chrono::seconds(1));
    closeTimer.async_wait([this](error_code ec) {
      if (ec || !closePending) return;
      withStream([](auto& s) {
        error_code ignored;
        beast::get_lowest_layer(s).socket().close(ignored);
      });
    });
    withStream([&](auto& s) {
      beast::get_lowest_layer(s).expires_after(std::chrono::seconds(1));
      s.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), [this](error_code) {
        closePending = false;
        closeTimer.cancel();
      });
    });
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

  NetError stopped() const {
    if (limitHit) return NetError{NetError::Other, limitWhy, limitWhy, host, 0};
    return NetError{NetError::Cancelled, "operation cancelled", "operation cancelled", host, 0};
  }

  NetError classify(const error_code& ec, SSL* tls) const {
    if (cancelled) return stopped();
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
        if (cancelled || dialTimedOut) {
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

  SSL* tlsHandle() {
    if (auto* s = std::get_if<std::unique_ptr<SecureWS>>(&ws)) return (*s)->next_layer().next_layer().native_handle();
    return nullptr;
  }

  // A dial that did not get through: cancelled, out of time, or an error of the network's.
  Outcome dialFailure(const error_code& ec, SSL* tls) const {
    Outcome out;
    if (dialTimedOut && !cancelled)
      out.what = Outcome::Silent;
    else
      out.error = classify(ec, tls);
    return out;
  }

  template <class WS>
  Outcome handshake(WS& s, const std::vector<tcp::endpoint>& endpoints, const std::string& hostPort,
                    const std::string& target, const std::string& token, const std::string& userAgent) {
    auto failed = [&](const error_code& ec) { return dialFailure(ec, tlsHandle()); };
    auto ec = await([&](auto h) { beast::get_lowest_layer(s).async_connect(endpoints, h); });
    if (ec || cancelled || dialTimedOut) return failed(ec);
    if constexpr (std::is_same_v<WS, SecureWS>) {
      ec = await([&](auto h) { s.next_layer().next_layer().async_handshake(ssl::stream_base::client, h); });
      if (ec || cancelled || dialTimedOut) return failed(ec);
    }
    s.set_option(websocket::stream_base::decorator([token, userAgent](websocket::request_type& req) {
      req.set(http::field::authorization, "Bearer " + token);
      req.set(http::field::user_agent, userAgent);
    }));
    websocket::response_type res;
    ec = await([&](auto h) { s.async_handshake(res, hostPort, target, h); });
    Outcome out;
    if (ec == websocket::error::upgrade_declined && !cancelled && !dialTimedOut) {
      out.what = Outcome::Refused;
      out.status = static_cast<int>(res.result_int());
      out.data = res.body().substr(0, 1024);
      return out;
    }
    // A refusal whose body was cut short or held open: its status and first bytes decide.
    auto& answer = s.next_layer();
    answer.done();
    if (ec && !cancelled && answer.status() && answer.status() != 101) {
      out.what = Outcome::Refused;
      out.status = answer.status();
      out.data = answer.body();
      return out;
    }
    if (ec || cancelled || dialTimedOut) return failed(ec);
    s.read_message_max(1 << 20);
    beast::get_lowest_layer(s).expires_never();
    out.what = Outcome::Done;
    return out;
  }
};

Transport::Transport(const std::string& extraCAFile) : impl_(std::make_unique<Impl>()) {
  impl_->extraCAFile = extraCAFile;
}

Transport::~Transport() {
  drop();
}

void Transport::cancel() {
  impl_->cancelled = true;
  net::post(impl_->ioc, [i = impl_.get()] { i->cancelNow(true); });
}

void Transport::closeOnCancel(int code, const std::string& reason) {
  impl_->cancelCloseCode = code;
  impl_->cancelCloseReason = reason;
}

bool Transport::cancelled() const { return impl_->cancelled; }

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
  if (m.cancelled) {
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
  if (!found || m.cancelled || m.dialTimedOut) {
    m.dialTimer.cancel();
    return m.dialFailure(found ? error_code() : found.error(), nullptr);
  }

  if (secure) {
    auto s = std::make_unique<SecureWS>(m.ioc, *m.ctx);
    SSL* tls = s->next_layer().next_layer().native_handle();
    if (literal) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), m.host.c_str());
    } else {
      SSL_set_tlsext_host_name(tls, m.host.c_str());
      SSL_set1_host(tls, m.host.c_str());
    }
    m.ws = std::move(s);
  } else {
    auto p = std::make_unique<PlainWS>(m.ioc);
    p->next_layer().next_layer().capacity(64 * 1024);
    m.ws = std::move(p);
  }
  m.withStream([&](auto& s) { out = m.handshake(s, *found, hostPort, target, token, userAgent); });
  m.dialTimer.cancel();
  if (out.what != Outcome::Done) drop();
  return out;
}

Outcome Transport::read(std::chrono::nanoseconds limit) {
  Impl& m = *impl_;
  Outcome out;
  if (m.cancelled || std::holds_alternative<std::monostate>(m.ws)) {
    out.error = m.stopped();
    return out;
  }
  m.withStream([&](auto& s) {
    beast::get_lowest_layer(s).expires_after(limit);
    m.reading = true;
    auto ec = m.await([&](auto h) { s.async_read(m.buffer, h); });
    m.reading = false;
    if (ec) {
      if (ec == beast::error::timeout && !m.cancelled && !m.closeStarted) {
        out.what = Outcome::Silent;
      } else if (ec == websocket::error::closed && !m.cancelled) {
        const auto& r = s.reason();
        int code = static_cast<int>(r.code);
        std::string name = closeName(code);
        std::string text = "status " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
        if (!r.reason.empty()) text += ": " + std::string(r.reason.c_str());
        out.error = NetError{NetError::Closed, text, text, m.host, code};
      } else {
        out.error = m.classify(ec, nullptr);
      }
      return;
    }
    out.what = s.got_text() ? Outcome::Done : Outcome::Binary;
    out.data = beast::buffers_to_string(m.buffer.data());
    m.buffer.consume(m.buffer.size());
  });
  return out;
}

std::optional<NetError> Transport::write(const std::string& text) {
  Impl& m = *impl_;
  if (m.cancelled || std::holds_alternative<std::monostate>(m.ws)) return m.stopped();
  std::optional<NetError> out;
  m.withStream([&](auto& s) {
    s.text(true);
    beast::get_lowest_layer(s).expires_after(std::chrono::seconds(30));
    auto ec = m.await([&](auto h) { s.async_write(net::buffer(text), h); });
    beast::get_lowest_layer(s).expires_never();
    if (ec) out = m.classify(ec, nullptr);
  });
  return out;
}

void Transport::close(int code, const std::string& reason) {
  Impl& m = *impl_;
  // Let a cancel that is already queued run first, so it cannot cut the close short.
  m.ioc.restart();
  m.ioc.poll();
  if (!std::holds_alternative<std::monostate>(m.ws) && !m.closeStarted) m.startClose(code, reason);
  m.runUntil([&] { return !m.closePending; });
  drop();
}

void Transport::drop() {
  Impl& m = *impl_;
  m.withStream([](auto& s) {
    error_code ec;
    beast::get_lowest_layer(s).socket().close(ec);
  });
  // A close that is still under way ends now that the socket is shut; let it finish before the
  // stream goes.
  m.runUntil([&] { return !m.closePending; });
  m.closeStarted = false;
  m.ws = std::monostate{};
  m.buffer.consume(m.buffer.size());
}

bool Transport::sleep(std::chrono::nanoseconds d) {
  Impl& m = *impl_;
  if (m.cancelled) return false;
  m.sleeper.expires_after(d);
  m.await([&](auto h) { m.sleeper.async_wait(h); });
  return !m.cancelled;
}

void Transport::waitCancelled() {
  Impl& m = *impl_;
  while (!m.cancelled) {
    m.sleeper.expires_at(net::steady_timer::time_point::max());
    m.await([&](auto h) { m.sleeper.async_wait(h); });
  }
}

}  // namespace client::detail

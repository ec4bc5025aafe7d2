#include "client/resolve.h"

#include <netdb.h>

#include <boost/asio/error.hpp>
#include <cstring>
#include <memory>
#include <mutex>

namespace client::detail {

namespace net = boost::asio;
using boost::system::error_code;
using tcp = net::ip::tcp;

namespace {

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

std::expected<Endpoints, error_code> resolve(const std::string& host, const std::string& port, bool literal,
                                            const std::function<bool()>& givenUp,
                                            const std::function<void(std::chrono::milliseconds)>& wait) {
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
      if (givenUp()) {
        abandon(std::move(req));
        return std::unexpected(error_code(net::error::operation_aborted));
      }
      wait(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
  }
  if (status != 0) return std::unexpected(addrinfoError(status));
  Endpoints out;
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

}  // namespace client::detail

/*
 * Sorts a connection's failure into a NetError: a class that picks the sentence shown, a text, the
 * host and, for a close, the status code. classify works from the error codes of the resolver, the
 * sockets and TLS, while closedBy and protocolError build theirs from values the caller passes. No
 * state is kept between calls.
 */
#include "client/classify.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>

namespace client::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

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

}  // namespace

// Starts from the library's own message and NetError's initial class; a code that matches no
// branch leaves with just these.
NetError classify(const error_code& ec, SSL* tls, const std::string& host) {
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
  } else if (ec == net::ssl::error::stream_truncated) {
    // OpenSSL's "stream truncated" says nothing to a sysop.
    e.text = e.innermost = "the board cut the connection without closing it";
  } else if (ec.category() == net::error::get_ssl_category() && ERR_GET_REASON(ec.value()) == SSL_R_WRONG_VERSION_NUMBER) {
    // The first bytes back were no TLS record: "HTTP/1.1 400" from a plain web server, as a rule.
    e.cls = NetError::NotTLS;
  } else if (tls && ec.category() == net::error::get_ssl_category()) {
    // The error code tells only that TLS failed; the verify result kept on the SSL object tells
    // what was wrong with the certificate. With X509_V_OK no such fault was recorded, and the
    // library's message stays.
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

// Code 1001 with the reason "bye" gives "status 1001 (going away): bye"; a code closeName does not
// know, such as 4403, gives "status 4403" and the reason.
NetError closedBy(int code, std::string_view reason, const std::string& host) {
  std::string name = closeName(code);
  std::string text = "status " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
  if (!reason.empty()) text.append(": ").append(reason);
  return NetError{NetError::Closed, text, text, host, code};
}

NetError protocolError(const std::string& what, const std::string& host) {
  return NetError{NetError::Other, what, what, host, 0};
}

}  // namespace client::detail

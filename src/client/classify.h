#pragma once
// What went wrong on a connection, sorted into the classes that the failure sentences need: the
// network's and TLS's errors, the board's close, a breach of the protocol.
#include <openssl/types.h>

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "client/transport.h"

namespace client::detail {

// An error of the network or of TLS on the way to host; tls, when given, tells a certificate's
// faults apart.
NetError classify(const boost::system::error_code& ec, SSL* tls, const std::string& host);
// The board closed the stream with this status and reason.
NetError closedBy(int code, std::string_view reason, const std::string& host);
// The board broke the protocol, as `what` says.
NetError protocolError(const std::string& what, const std::string& host);

}  // namespace client::detail

#pragma once
// A board's own certificate, as the handshake that refused it showed it: what the sysop compares
// with the board's before trusting it, and the pin that trusting writes.
#include <string>
#include <string_view>

#include "base/time.h"

namespace client {

struct Certificate {
  std::string Subject, Issuer;  // as one line each (board text: shown as plain text)
  base::Instant NotBefore{}, NotAfter{};
  std::string SHA256;  // of the certificate's DER: 64 lower-case hex digits; empty: none
  bool operator==(const Certificate&) const = default;
  bool empty() const { return SHA256.empty(); }
};

// What config.json keeps for a trusted certificate: "sha256:" and the 64 digits.
inline std::string PinOf(const Certificate& c) { return c.empty() ? std::string() : "sha256:" + c.SHA256; }
// As the openssl command shows a fingerprint, for comparing by eye: "AB:CD:…".
std::string ColonHex(std::string_view digits);

}  // namespace client

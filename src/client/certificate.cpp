/*
 * Formats a fingerprint for reading: ColonHex upper-cases a to f and separates each pair of digits
 * with colons.
 */
#include "client/certificate.h"

namespace client {

std::string ColonHex(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && i % 2 == 0) out.push_back(':');
    char c = digits[i];
    out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

}  // namespace client

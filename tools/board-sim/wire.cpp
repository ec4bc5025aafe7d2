/*
 * Turns values into wire bytes and client bytes back into frames. The append functions add to the
 * end of the caller's buffer and keep what it holds. takeFrame works from the front of its buffer,
 * removing one whole frame per call, so several buffered frames need several calls.
 */
#include "wire.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/text.h"
#include "base/time.h"

namespace boardsim {

// Called for every alert of a flood, so the part down to the second is made once a second only.
std::string nowRFC3339() {
  // Each thread has its own cache, so no lock is needed.
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string prefix;
  auto t = std::chrono::system_clock::now();
  // floor rounds down, which keeps ms within 0 to 999 and so to three digits: 47 gives "047".
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count());
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  if (tt != cachedSecond) {
    prefix = base::formatRFC3339(base::Time{secs, 0});  // "...:SSZ"
    prefix.back() = '.';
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
      // Bytes from 0x80 up also pass unchanged, so UTF-8 survives; without the unsigned cast, a
      // signed char would make them look like control characters.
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

std::string acceptKey(const std::string& key) {
  std::string s = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  return base::base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void appendFrame(std::string& out, uint8_t opcode, std::string_view payload, bool fin) {
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  size_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n < 65536) {
    // The length goes high byte first: 300 is sent as 126, 1, 44.
    out.push_back(126);
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(127);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF));
  }
  out.append(payload);
}

std::optional<Frame> takeFrame(std::string& in, bool& tooBig) {
  tooBig = false;
  if (in.size() < 2) return std::nullopt;
  auto b = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  uint8_t opcode = b(0) & 0x0F;
  bool masked = b(1) & 0x80;
  uint64_t len = b(1) & 0x7F;
  size_t at = 2;
  if (len == 126) {
    if (in.size() < 4) return std::nullopt;
    len = (b(2) << 8) | b(3);
    at = 4;
  } else if (len == 127) {
    if (in.size() < 10) return std::nullopt;
    len = 0;
    for (int i = 0; i < 8; ++i) len = (len << 8) | b(2 + i);
    at = 10;
  }
  // Tested before waiting for the payload, so the declared length alone is enough to refuse a
  // frame. Exactly 1,048,576 bytes still passes.
  if (len > (1u << 20)) {
    tooBig = true;
    return std::nullopt;
  }
  size_t maskAt = at;
  if (masked) at += 4;
  // Nothing has been removed yet, so the next call parses the header again with more bytes.
  if (in.size() < at + len) return std::nullopt;
  Frame f{opcode, in.substr(at, len)};
  if (masked)
    for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= in[maskAt + (i % 4)];
  // The mask is read from this buffer, so the erase must follow the unmasking.
  in.erase(0, at + len);
  return f;
}

}  // namespace boardsim

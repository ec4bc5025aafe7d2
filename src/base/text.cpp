/*
 * Builds and cleans strings: printf formatting, escaping for display, shortening, durations, UTF-8
 * checks and base64. The UTF-8 work rests on decodeRune, whose length 0 tells its callers that the
 * byte is broken; validUTF8 stops there, while toValidUTF8 and escapeInto replace or escape that
 * one byte and go on with the next. quote and shown are both escapeInto with different settings.
 * No function keeps state between calls.
 */
#include "base/text.h"

#include <cstdio>
#include <cstdint>

namespace base {

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf only measures, and uses up ap, so the second pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // Room for the NUL that vsnprintf writes; the second resize drops it. A negative or zero n
    // leaves out empty.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; gives the code point and its length, or length 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::pair<char32_t, size_t> decodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  // min is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
  // refused as overlong. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return {0, 0};
  if (i + len > s.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// False sends a character to escapeInto's numeric escapes: controls, line and paragraph
// separators, the byte order mark, U+FFFD and the private use area.
bool printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFD) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  return true;
}

}  // namespace

namespace {

// Appends s with control characters and broken UTF-8 escaped; `quoting` escapes the quote and
// the backslash too. Stops after `max` characters of s, and says whether it did.
bool escapeInto(std::string& out, std::string_view s, bool quoting, size_t max) {
  static const char* hex = "0123456789abcdef";
  size_t i = 0, taken = 0;
  while (i < s.size()) {
    // Tested before a character is taken, so with max 3 "abc" ends normally and "abcd" returns
    // true. A broken byte counts as one character.
    if (taken++ == max) return true;
    auto [cp, len] = decodeRune(s, i);
    if (len == 0) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += quoting ? "\\\"" : "\""; break;
      case '\\': out += quoting ? "\\\\" : "\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          out += hex[cp >> 4];
          out += hex[cp & 15];
        } else if (cp < 0x10000) {
          out += format("\\u%04x", static_cast<unsigned>(cp));
        } else {
          out += format("\\U%08x", static_cast<unsigned>(cp));
        }
    }
    i += len;
  }
  return false;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  escapeInto(out, s, true, std::string_view::npos);
  out += '"';
  return out;
}

// A backslash stays as it is here, so the result is for reading and cannot be turned back into s.
std::string shown(std::string_view s, size_t max) {
  std::string out;
  if (escapeInto(out, s, false, max)) out += "\u2026";
  return out;
}

std::string cut(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  // With maxBytes 6, the 7 bytes of "abéxyz" start at end 3, inside the é, step back to 2 and give
  // "ab…".
  size_t end = maxBytes >= 3 ? maxBytes - 3 : 0;  // room for the ellipsis
  // Back to the start of a character, so the cut never splits one.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "\u2026";
}

std::string compact(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  int64_t ns = d.count();
  int64_t half = 500'000'000;
  // Rounds half away from zero by working on the magnitude: 59.5 s becomes 60 and prints as 1m0s,
  // -1.5 s becomes -2s, and -0.4 s becomes 0s without a sign.
  int64_t secs = ns >= 0 ? (ns + half) / 1'000'000'000 : -((-ns + half) / 1'000'000'000);
  std::string sign = secs < 0 ? "-" : "";
  uint64_t s = secs < 0 ? static_cast<uint64_t>(-secs) : static_cast<uint64_t>(secs);
  uint64_t h = s / 3600, m = (s % 3600) / 60, r = s % 60;
  if (h > 0) return sign + format("%lluh%llum%llus", (unsigned long long)h, (unsigned long long)m, (unsigned long long)r);
  if (m > 0) return sign + format("%llum%llus", (unsigned long long)m, (unsigned long long)r);
  return sign + format("%llus", (unsigned long long)r);
}

std::string_view trim(std::string_view s) {
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Bytes of 0x80 and up are untouched, so UTF-8 stays intact and the locale plays no part.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) { ++i; continue; }
    auto [cp, len] = decodeRune(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = decodeRune(s, i);
    // One U+FFFD for each refused byte: E2 82 without its third byte gives two.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::string out;
  size_t n = bytes.size();
  for (size_t i = 0; i < n; i += 3) {
    // Missing bytes count as zero bits: "M" is 0x4D0000, whose first sextets 19 and 16 give "TQ",
    // then two '=' pad the group.
    uint32_t v = at(i) << 16;
    if (i + 1 < n) v |= at(i + 1) << 8;
    if (i + 2 < n) v |= at(i + 2);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < n ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < n ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace base

#pragma once
// Small text helpers that several packages word their sentences with.
#include <chrono>
#include <cstdarg>
#include <string>
#include <string_view>

namespace base {

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A text inside double quotes with backslash escapes, so control characters and broken UTF-8 are
// visible rather than acted on.
std::string quote(std::string_view s);

// Outside text as a line a person reads in a log or a terminal: control characters and broken
// UTF-8 escaped as quote does (nothing else), and cut after `max` characters with an ellipsis.
std::string shown(std::string_view s, size_t max = 500);

// s cut to at most maxBytes bytes (an ellipsis included) without splitting a character: the bound
// on what the monitor keeps of any one text from the board.
std::string cut(std::string_view s, size_t maxBytes);

// A duration rounded to whole seconds in the compact form: 15s, 1m0s, 1m30s, 1h0m0s.
std::string compact(std::chrono::nanoseconds d);

// Leading and trailing white space removed.
std::string_view trim(std::string_view s);

std::string lower(std::string_view s);

// Standard base64 with padding (the WebSocket upgrade's keys).
std::string base64(std::string_view bytes);

// Whether s is valid UTF-8; and s with every invalid byte replaced by U+FFFD.
bool validUTF8(std::string_view s);
std::string toValidUTF8(std::string_view s);

}  // namespace base

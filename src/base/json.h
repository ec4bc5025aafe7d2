#pragma once
// JSON reading with the rules every file and message here follows: absent or null keys leave a
// field as it was, a value of the wrong type is an error naming the key, and broken UTF-8 is read
// as U+FFFD rather than refused.
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::json {

using Json = nlohmann::ordered_json;

// The whole text as one JSON value; the error is the reader's complaint.
Result<Json> parse(std::string_view text);

// Reads obj[key] into out when present and not null.
std::optional<Error> get(const Json& obj, const char* key, std::string& out);
std::optional<Error> get(const Json& obj, const char* key, bool& out);
// A whole number; one past the range of int64_t reads as the nearest end of it.
std::optional<Error> get(const Json& obj, const char* key, int64_t& out);

// Two-space indent, no prefix, a final newline.
std::string dumpFile(const Json& j);
// Compact, for the wire.
std::string dumpCompact(const Json& j);

}  // namespace base::json

#pragma once
// JSON reading with the rules every file and message here follows: absent or null keys leave a
// field as it was, a value of the wrong type is an error naming the key, and broken UTF-8 is read
// as U+FFFD rather than refused.
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Writes the bytes dumpFile gives for the same values, straight from the caller's records without
// building the values first: for a file written every few seconds, where building and dumping the
// values cost far more than the text itself. Broken UTF-8 is written as U+FFFD the way dumpFile
// writes it, one for each piece its reader refuses.
class FileWriter {
 public:
  FileWriter& beginObject();
  FileWriter& beginArray();
  FileWriter& end();  // of the innermost object or list
  FileWriter& key(std::string_view k);
  FileWriter& text(std::string_view s);
  FileWriter& boolean(bool b);
  FileWriter& number(int64_t n);
  // The whole text, with its final newline; the writer is empty again.
  std::string take();

 private:
  void item();  // before a value, or a key
  std::string out_;
  struct Open {
    char close;
    bool empty;
  };
  std::vector<Open> open_;
  bool keyed_ = false;  // a key was written: the value follows it on its line
};

}  // namespace base::json

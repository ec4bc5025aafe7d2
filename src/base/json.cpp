#include "base/json.h"

#include "base/text.h"

namespace base::json {

namespace {

std::string complaint(const std::exception& e) {
  std::string_view w = e.what();
  if (w.starts_with("[json.exception.")) {
    auto close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  // The reader quotes the text it read last, which may be the inside of a string: a token. What
  // it read is left out, so no error, log line or note can carry a secret.
  if (auto last = w.find("; last read:"); last != std::string_view::npos) w = w.substr(0, last);
  return std::string(w);
}

// The reader and writer recurse per level; a bound keeps a hostile message from exhausting the
// stack. Nothing the board or the files legitimately hold comes near it.
constexpr int kMaxDepth = 256;

bool tooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse(std::string_view text) {
  if (tooDeep(text)) return fail(format("nested deeper than %d levels", kMaxDepth));
  try {
    if (validUTF8(text)) return Json::parse(text);
    return Json::parse(toValidUTF8(text));
  } catch (const std::exception& e) {
    return fail(complaint(e));
  }
}

std::optional<Error> get(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return Error(format("\"%s\" is %s, not text", key, it->type_name()));
  out = it->get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<Error> get(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) return Error(format("\"%s\" is %s, not true or false", key, it->type_name()));
  out = it->get<bool>();
  return std::nullopt;
}

std::optional<Error> get(const Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    out = u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  } else if (it->is_number_integer()) {
    out = it->get<int64_t>();
  } else {
    return Error(format("\"%s\" is %s, not a whole number", key, it->type_name()));
  }
  return std::nullopt;
}

std::string dumpFile(const Json& j) {
  return j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
}

std::string dumpCompact(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace base::json

#include "base/json.h"

#include <charconv>
#include <utility>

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

namespace {

// The character that begins at s[i] (a byte of 0x80 or more): how many bytes it takes, and whether
// they make one. Broken UTF-8 is read as the dumper reads it: the longest start of a character
// that could still be completed is one broken piece, and the byte that spoiled it begins the next
// (a lone, overlong or surrogate byte is a piece of its own).
std::pair<size_t, bool> character(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // what the byte after the first may be
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // else overlong
    if (c == 0xED) hi = 0x9F;  // else a surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;  // else overlong
    if (c == 0xF4) hi = 0x8F;  // else past U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {k, false};
    auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {k, false};
    lo = 0x80, hi = 0xBF;
  }
  return {need + 1, true};
}

void quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t plain = i;
    for (; plain < s.size(); ++plain) {
      auto c = static_cast<unsigned char>(s[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    }
    out.append(s, i, plain - i);
    if ((i = plain) == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      auto [length, whole] = character(s, i);
      if (whole)
        out.append(s, i, length);
      else
        out += "\xEF\xBF\xBD";
      i += length;
      continue;
    }
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

}  // namespace

void FileWriter::item() {
  if (std::exchange(keyed_, false) || open_.empty()) return;
  out_ += open_.back().empty ? "\n" : ",\n";
  open_.back().empty = false;
  out_.append(2 * open_.size(), ' ');
}

FileWriter& FileWriter::beginObject() {
  item();
  out_ += '{';
  open_.push_back({'}', true});
  return *this;
}

FileWriter& FileWriter::beginArray() {
  item();
  out_ += '[';
  open_.push_back({']', true});
  return *this;
}

FileWriter& FileWriter::end() {
  Open o = open_.back();
  open_.pop_back();
  if (!o.empty) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
  out_ += o.close;
  return *this;
}

FileWriter& FileWriter::key(std::string_view k) {
  item();
  quoted(out_, k);
  out_ += ": ";
  keyed_ = true;
  return *this;
}

FileWriter& FileWriter::text(std::string_view s) {
  item();
  quoted(out_, s);
  return *this;
}

FileWriter& FileWriter::boolean(bool b) {
  item();
  out_ += b ? "true" : "false";
  return *this;
}

FileWriter& FileWriter::number(int64_t n) {
  item();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  return *this;
}

std::string FileWriter::take() {
  out_ += '\n';
  open_.clear();
  keyed_ = false;
  return std::exchange(out_, {});
}

}  // namespace base::json

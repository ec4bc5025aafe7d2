#include "protocol/protocol.h"

#include <simdjson.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>

#include "base/i18n.h"
#include "base/json.h"
#include "base/text.h"

namespace protocol {

using base::Error;
using base::fail;
namespace json = base::json;

std::string Resume::Encode() const {
  json::Json j;
  j["type"] = Type;
  if (!After.empty()) j["after"] = After;
  if (Recent != 0) j["recent"] = Recent;
  return json::dumpCompact(j);
}

namespace {

Error notAnAddress(const std::string& text, const boost::system::error_code& complaint) {
  return Error(base::say("not an address: %s is not a URL (%s)", base::quote(text), complaint.message()));
}

}  // namespace

base::Result<std::string> NormaliseBoard(std::string_view address) {
  std::string text(base::trim(address));
  if (text.empty()) return fail(base::say("no board address"));
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return fail(notAnAddress(text, parsed.error()));
  }
  const auto& u = *parsed;
  // The parser can stop the authority early ("host:port/" read as an empty port and a path), so
  // it must be everything between "//" and the first "/", "?" or "#".
  if (auto slashes = text.find("://"); slashes != std::string::npos) {
    auto start = slashes + 3;
    auto end = text.find_first_of("/?#", start);
    std::string_view typed = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (typed != u.encoded_authority())
      return fail(base::say("not an address: %s is not a host name and port", base::quote(typed)));
  }
  std::string scheme = base::lower(u.scheme());
  if (scheme != "http" && scheme != "https")
    return fail(base::say("the board's address starts http:// or https://, not %s://", scheme));
  if (!u.has_authority() || u.encoded_host().empty()) return fail(base::say("no host name in the address"));
  if (u.has_userinfo())
    return fail(base::say("the address should not hold a user name or password; the token goes in its own box"));
  if (!u.encoded_query().empty() || !u.encoded_fragment().empty())
    return fail(base::say("the address should be the board's own, with nothing after ? or #"));
  // A port out of range is a fault of the address as written, but the sysop hears first about what
  // the checks above find (an ftp:// address with a wild port is still an ftp:// address).
  if (u.has_port()) {
    std::string_view port = u.port();
    bool digits = port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || (!port.empty() && std::stoul(std::string(port)) > 65535))
      return fail(base::say("not an address: the port %s is not a number from 0 to 65535", base::quote(port)));
  }
  std::string path(u.encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  return scheme + "://" + base::lower(u.encoded_authority()) + path;
}

base::Result<std::string> StreamURL(std::string_view address) {
  auto board = NormaliseBoard(address);
  if (!board) return board;
  std::string s = *board;
  if (s.starts_with("https://"))
    s = "wss://" + s.substr(8);
  else
    s = "ws://" + s.substr(7);
  return s + std::string(StreamPath);
}

base::Result<std::string> PageURL(std::string_view address, std::string_view link) {
  auto board = BoardAddress::Of(address);
  if (!board) return fail(board.error());
  return PageURL(*board, link);
}

base::Result<BoardAddress> BoardAddress::Of(std::string_view address) {
  auto board = NormaliseBoard(address);
  if (!board) return fail(board.error());
  return BoardAddress(std::move(*board));
}

base::Result<std::string> PageURL(const BoardAddress& board, std::string_view link) {
  if (!link.starts_with("/") || link.starts_with("//") ||
      link.find_first_of(std::string_view("\\\r\n\t ", 5)) != std::string_view::npos)
    return fail("not a page on the board: " + base::quote(link));
  // The normalised address ends in its path, with nothing after it, so the joined address parses
  // exactly when the link does as a reference of its own beginning with one "/".
  auto parsed = boost::urls::parse_relative_ref(link);
  std::string page = board.str() + std::string(link);
  if (!parsed) return fail(notAnAddress(page, parsed.error()));
  return page;
}

namespace {

std::optional<Error> readTypes(const json::Json& obj, std::vector<AlertType>& out) {
  auto it = obj.find("types");
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return Error(base::format("\"types\" is %s, not a list", it->type_name()));
  for (const auto& t : *it) {
    AlertType at;
    if (!t.is_null()) {
      if (!t.is_object()) return Error(base::format("an entry of \"types\" is %s, not an object", t.type_name()));
      for (auto [key, field] : {std::pair{"type", &at.Type}, {"label", &at.Label}, {"hint", &at.Hint}})
        if (auto e = json::get(t, key, *field)) return e;
    }
    out.push_back(std::move(at));
  }
  return std::nullopt;
}

std::optional<Error> readAlert(const json::Json& obj, std::optional<Alert>& out) {
  auto it = obj.find("alert");
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) return Error(base::format("\"alert\" is %s, not an object", it->type_name()));
  Alert a;
  for (auto [key, field] : {std::pair{"id", &a.ID}, {"time", &a.Time}, {"type", &a.Type}, {"text", &a.Text},
                            {"link", &a.Link}})
    if (auto e = json::get(*it, key, *field)) return e;
  auto d = it->find("details");
  if (d != it->end() && !d->is_null()) {
    if (!d->is_object()) return Error(base::format("\"details\" is %s, not an object", d->type_name()));
    a.Details = json::dumpCompact(*d);
  }
  out = std::move(a);
  return std::nullopt;
}

std::optional<Error> fill(const json::Json& j, Message& m) {
  if (!j.is_object()) return Error(base::format("it is %s, not an object", j.type_name()));
  for (auto [key, field] : {std::pair{"type", &m.Type}, {"protocol", &m.Protocol}, {"board", &m.Board},
                            {"version", &m.Version}, {"latest", &m.Latest}})
    if (auto e = json::get(j, key, *field)) return e;
  if (auto e = readTypes(j, m.Types)) return e;
  if (auto e = json::get(j, "oldest", m.Oldest)) return e;
  if (auto e = readAlert(j, m.Alert)) return e;
  for (auto [key, field] : {std::pair{"time", &m.Time}, {"error", &m.Error}, {"message", &m.Message}})
    if (auto e = json::get(j, key, *field)) return e;
  return std::nullopt;
}

// The fast path for what boards send all day: a well-formed message read with simdjson. Whatever
// it does not take (a wrong type, broken UTF-8, a number out of range, too deep) goes to the
// general reader above, which reads it the same way or words the complaint.
namespace fast {

using simdjson::dom::element;

bool text(element v, std::string& out) {
  if (v.is_null()) return true;
  std::string_view sv;
  if (v.get_string().get(sv)) return false;
  out.assign(sv);
  return true;
}

bool alertType(element v, AlertType& t) {
  if (v.is_null()) return true;
  simdjson::dom::object o;
  if (v.get_object().get(o)) return false;
  for (auto field : o) {
    if (field.key == "type" && !text(field.value, t.Type)) return false;
    if (field.key == "label" && !text(field.value, t.Label)) return false;
    if (field.key == "hint" && !text(field.value, t.Hint)) return false;
  }
  return true;
}

bool alert(element v, std::optional<Alert>& out) {
  if (v.is_null()) return true;
  simdjson::dom::object o;
  if (v.get_object().get(o)) return false;
  Alert a;
  for (auto field : o) {
    std::string_view k = field.key;
    bool ok = true;
    if (k == "id") ok = text(field.value, a.ID);
    else if (k == "time") ok = text(field.value, a.Time);
    else if (k == "type") ok = text(field.value, a.Type);
    else if (k == "text") ok = text(field.value, a.Text);
    else if (k == "link") ok = text(field.value, a.Link);
    else if (k == "details") {
      if (field.value.is_null()) a.Details.clear();
      else if (!field.value.is_object()) ok = false;
      else a.Details = simdjson::minify(field.value);
    }
    if (!ok) return false;
  }
  out = std::move(a);
  return true;
}

bool decode(std::string_view bytes, bool padded, Message& m) {
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
    if (p.allocate(64 * 1024, 256)) {
      // Without the memory the parser fails every parse, and the general reader takes over.
    }
    return p;
  }();
  element doc;
  static_assert(simdjson::SIMDJSON_PADDING <= kDecodePadding);
  if (parser.parse(bytes.data(), bytes.size(), !padded).get(doc)) return false;
  simdjson::dom::object o;
  if (doc.get_object().get(o)) return false;
  for (auto field : o) {
    std::string_view k = field.key;
    bool ok = true;
    if (k == "type") ok = text(field.value, m.Type);
    else if (k == "protocol") ok = text(field.value, m.Protocol);
    else if (k == "board") ok = text(field.value, m.Board);
    else if (k == "version") ok = text(field.value, m.Version);
    else if (k == "latest") ok = text(field.value, m.Latest);
    else if (k == "oldest") ok = text(field.value, m.Oldest);
    else if (k == "time") ok = text(field.value, m.Time);
    else if (k == "error") ok = text(field.value, m.Error);
    else if (k == "message") ok = text(field.value, m.Message);
    else if (k == "alert") ok = alert(field.value, m.Alert);
    else if (k == "types") {
      m.Types.clear();
      if (!field.value.is_null()) {
        simdjson::dom::array arr;
        if (field.value.get_array().get(arr)) return false;
        for (auto item : arr) {
          AlertType t;
          if (!alertType(item, t)) return false;
          m.Types.push_back(std::move(t));
        }
      }
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace fast

// The fastest path, for bytes with room after them: simdjson's on-demand reader takes the fields
// it knows where they lie, without building a tree first. It declines (and the tree reader above
// takes over) anything but plain fields and an alert: a hello's list of kinds, a wrong type, an
// error in the document.
namespace lazy {

namespace od = simdjson::ondemand;

// The tree reader's limit is 256 levels for the whole message; details sit two levels down.
constexpr int kMaxDetailsDepth = 254;

// A key of at most eight bytes as one number, so that the keys read here are told apart by one
// switch instead of a string comparison each; 0 for a longer key or one with a NUL in it.
constexpr uint64_t word(std::string_view k) {
  if (k.size() > 8) return 0;
  uint64_t w = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    if (k[i] == '\0') return 0;
    w |= uint64_t{static_cast<unsigned char>(k[i])} << (8 * i);
  }
  return w;
}

// A field's key as word() gives it: read where it lies when it is plain (no escapes; a plain key
// cannot hold a quote or a NUL), else unescaped first. The key's closing quote is in the document,
// so the nine bytes looked at never pass it.
bool keyOf(od::field& f, uint64_t& out) {
  const char* p = f.key().raw();
  uint64_t w = 0;
  for (int i = 0; i < 9; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      out = w;
      return true;
    }
    if (c == '\\') break;
    if (i == 8) {
      out = 0;
      return true;
    }
    w |= uint64_t{c} << (8 * i);
  }
  std::string_view k;
  if (f.unescaped_key().get(k)) return false;
  out = word(k);
  return true;
}

// A string, or null for none. A string with nothing escaped in it is taken from between its quotes
// where it lies: the document's bytes were checked (UTF-8, no raw control characters) before the
// walk began, so they are the string's own.
bool text(od::value v, std::string& out) {
  std::string_view token = v.raw_json_token();
  if (!token.empty() && token[0] == '"') {
    size_t end = token.find_last_of('"');
    if (end > 0) {
      std::string_view inner = token.substr(1, end - 1);
      if (inner.find('\\') == std::string_view::npos) {
        out.assign(inner);
        return true;
      }
    }
    std::string_view sv;
    if (v.get_string().get(sv)) return false;
    out.assign(sv);
    return true;
  }
  bool null = false;
  return !v.is_null().get(null) && null;
}

bool shallow(std::string_view raw) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if ((c == '{' || c == '[') && ++depth > kMaxDetailsDepth) {
      return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

bool details(od::value v, std::string& out) {
  std::string_view token = v.raw_json_token();
  if (token.empty() || (token[0] != '{' && token[0] != 'n')) return false;
  if (token[0] == 'n') {
    bool null = false;
    out.clear();
    return !v.is_null().get(null) && null;
  }
  od::object o;
  std::string_view raw;
  if (v.get_object().get(o) || o.raw_json().get(raw)) return false;
  // One pass over the object: its brackets (only an object with that many brackets in it at all
  // can be deeper than the tree reader goes, and no deeper is taken), and whether it has any
  // white space that may need taking out.
  size_t brackets = 0;
  bool spaced = false;
  for (char c : raw) {
    brackets += (c == '{') | (c == '[');
    spaced |= (c == ' ') | (c == '\t') | (c == '\n') | (c == '\r');
  }
  if (brackets > kMaxDetailsDepth && !shallow(raw)) return false;
  // Compact, as the tree reader gives it: the raw text without the spaces between its parts.
  if (!spaced) {
    out.assign(raw);
    return true;
  }
  out.resize(raw.size());
  size_t n = 0;
  if (simdjson::minify(raw.data(), raw.size(), out.data(), n)) return false;
  out.resize(n);
  return true;
}

bool alert(od::value v, std::optional<Alert>& out) {
  std::string_view token = v.raw_json_token();
  if (!token.empty() && token[0] == 'n') {
    bool null = false;
    if (v.is_null().get(null) || !null) return false;
    out.reset();
    return true;
  }
  od::object o;
  if (v.get_object().get(o)) return false;
  // Filled where it is: the strings of the alert before keep their room, so a flood of alerts
  // allocates nothing here.
  if (!out) out.emplace();
  Alert& a = *out;
  for (auto* s : {&a.ID, &a.Time, &a.Type, &a.Text, &a.Link, &a.Details}) s->clear();
  for (auto field : o) {
    uint64_t k;
    if (field.error() || !keyOf(field.value_unsafe(), k)) return false;
    od::value& fv = field.value_unsafe().value();
    bool ok = true;
    switch (k) {
      case word("id"): ok = text(fv, a.ID); break;
      case word("time"): ok = text(fv, a.Time); break;
      case word("type"): ok = text(fv, a.Type); break;
      case word("text"): ok = text(fv, a.Text); break;
      case word("link"): ok = text(fv, a.Link); break;
      case word("details"): ok = details(fv, a.Details); break;
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

// Empties the message, keeping its strings' room.
void clear(Message& m) {
  for (auto* s : {&m.Type, &m.Protocol, &m.Board, &m.Version, &m.Latest, &m.Oldest, &m.Time, &m.Error, &m.Message})
    s->clear();
  m.Types.clear();
}

// utf8: set once the bytes are known to be UTF-8 (simdjson checks them before the walk).
bool decode(std::string_view bytes, Message& m, bool& utf8) {
  clear(m);
  bool sawAlert = false;
  thread_local od::parser parser;
  od::document doc;
  if (parser.iterate(bytes.data(), bytes.size(), bytes.size() + simdjson::SIMDJSON_PADDING).get(doc)) return false;
  utf8 = true;
  od::object o;
  if (doc.get_object().get(o)) return false;
  for (auto field : o) {
    uint64_t k;
    if (field.error() || !keyOf(field.value_unsafe(), k)) return false;
    od::value& v = field.value_unsafe().value();
    bool ok = true;
    switch (k) {
      case word("type"): ok = text(v, m.Type); break;
      case word("protocol"): ok = text(v, m.Protocol); break;
      case word("board"): ok = text(v, m.Board); break;
      case word("version"): ok = text(v, m.Version); break;
      case word("latest"): ok = text(v, m.Latest); break;
      case word("oldest"): ok = text(v, m.Oldest); break;
      case word("time"): ok = text(v, m.Time); break;
      case word("error"): ok = text(v, m.Error); break;
      case word("message"): ok = text(v, m.Message); break;
      case word("alert"): ok = (sawAlert = true, alert(v, m.Alert)); break;
      case word("types"): ok = false; break;
      default: break;
    }
    if (!ok) return false;
  }
  if (!sawAlert) m.Alert.reset();
  // Nothing may follow the object: past its end there is no place left to be.
  const char* after = nullptr;
  return doc.current_location().get(after) != simdjson::SUCCESS;
}

}  // namespace lazy

// notUTF8: when given, the bytes are checked for UTF-8 here (by simdjson's own pass over them when
// the quickest reader takes them, else by a pass of their own), and set when they are not.
std::optional<Error> decode(std::string_view bytes, bool padded, Message& m, bool* notUTF8 = nullptr) {
  bool utf8 = false;
  bool quick = padded && lazy::decode(bytes, m, utf8);
  if (notUTF8 && !utf8 && !simdjson::validate_utf8(bytes.data(), bytes.size())) {
    *notUTF8 = true;
    m = Message{};
    return Error("a message from the board that is not UTF-8");
  }
  if (!quick) m = Message{};
  if (!quick && !fast::decode(bytes, padded, m)) {
    m = Message{};
    auto j = json::parse(bytes);
    std::optional<Error> err;
    if (!j)
      err = j.error();
    else
      err = fill(*j, m);
    if (err) return Error("not a message from the board", *err);
  }
  if (m.Type.empty()) return Error("a message from the board with no type");
  if (m.Type == "alert" && (!m.Alert || !ValidID(m.Alert->ID))) return Error("an alert from the board with no id");
  return std::nullopt;
}

Decoded decode(std::string_view bytes, bool padded) {
  Decoded out;
  out.error = decode(bytes, padded, out.message);
  return out;
}

}  // namespace

Decoded Decode(std::string_view bytes) { return decode(bytes, false); }
Decoded DecodePadded(std::string_view bytes) { return decode(bytes, true); }
std::optional<Error> DecodePaddedInto(std::string_view bytes, Message& into) { return decode(bytes, true, into); }
std::optional<Error> DecodeTextInto(std::string_view bytes, Message& into, bool& notUTF8) {
  notUTF8 = false;
  return decode(bytes, true, into, &notUTF8);
}

namespace {

// The two numbers of a valid identifier: 1 to 16 digits, a dash, 1 to 16 digits. One pass, as it
// runs twice for every alert of a flood.
std::optional<std::pair<uint64_t, uint64_t>> parseID(std::string_view id) {
  uint64_t v[2] = {0, 0};
  int side = 0;
  size_t digits = 0;
  for (char c : id) {
    if (c == '-') {
      if (side == 1 || digits == 0) return std::nullopt;
      side = 1;
      digits = 0;
    } else if (c < '0' || c > '9' || ++digits > 16) {
      return std::nullopt;
    } else {
      v[side] = v[side] * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (side == 0 || digits == 0) return std::nullopt;
  return std::pair{v[0], v[1]};
}

}  // namespace

bool ValidID(std::string_view id) { return parseID(id).has_value(); }

std::optional<std::pair<uint64_t, uint64_t>> IDNumbers(std::string_view id) { return parseID(id); }

int CompareIDs(std::string_view a, std::string_view b) {
  auto x = parseID(a), y = parseID(b);
  if (!x && !y) return 0;
  if (!x) return -1;
  if (!y) return 1;
  if (*x < *y) return -1;
  if (*y < *x) return 1;
  return 0;
}

Resume ResumeRecent(int n) {
  Resume r;
  r.Recent = n > 100 ? 100 : n;
  return r;
}

}  // namespace protocol

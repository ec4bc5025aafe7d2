#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"

namespace config {

using base::Error;
namespace json = base::json;
using json::Json;

cues::Setting Config::Cue(std::string_view key) const {
  auto it = Cues.find(std::string(key));
  if (it != Cues.end()) return it->second;
  return cues::Default(key);
}

Config Defaults() {
  Config c;
  c.Boards.emplace_back();  // one board, not set up yet
  return c;
}

base::Result<std::string> DefaultDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    if (xdg[0] != '/') return base::fail("the path in $XDG_CONFIG_HOME is not absolute");
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return base::fail("neither $XDG_CONFIG_HOME nor $HOME is set");
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/sorvanta-monitor";
}

namespace {

std::optional<Error> notObject(const Json& j, const std::string& what) {
  if (j.is_object()) return std::nullopt;
  return Error(base::format("%s is %s, not an object", what.c_str(), j.type_name()));
}

std::optional<Error> readSetting(const Json& j, const std::string& key, cues::Setting& s) {
  if (j.is_null()) return std::nullopt;
  if (auto e = notObject(j, "the cue " + base::quote(key))) return e;
  if (auto e = json::get(j, "on", s.On)) return e;
  if (auto e = json::get(j, "tone", s.Tone)) return e;
  if (auto e = json::get(j, "file", s.File)) return e;
  if (auto e = json::get(j, "notify", s.Notify)) return e;
  return std::nullopt;
}

Json writeSetting(const cues::Setting& s) {
  Json j = Json::object();
  j["on"] = s.On;
  if (!s.Tone.empty()) j["tone"] = s.Tone;
  if (!s.File.empty()) j["file"] = s.File;
  j["notify"] = s.Notify;
  return j;
}

std::optional<Error> readEntry(const Json& j, feed::Entry& e) {
  if (j.is_null()) return std::nullopt;
  if (auto err = notObject(j, "a feed row")) return err;
  if (auto err = json::get(j, "id", e.ID)) return err;
  std::string time;
  if (auto it = j.find("time"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Error(base::format("a feed row's \"time\" is %s, not text", it->type_name()));
    auto t = base::parseRFC3339(it->get_ref<const std::string&>());
    if (!t) return Error("a feed row's time " + base::quote(it->get_ref<const std::string&>()) + " is not an RFC 3339 time");
    e.Time = *t;
  }
  if (auto err = json::get(j, "type", e.Type)) return err;
  if (auto err = json::get(j, "text", e.Text)) return err;
  if (auto err = json::get(j, "link", e.Link)) return err;
  if (auto err = json::get(j, "missed", e.Missed)) return err;
  if (auto err = json::get(j, "board", e.Board)) return err;
  return std::nullopt;
}

template <class T, class Read>
std::optional<Error> readList(const Json& obj, const char* key, std::vector<T>& out, Read read) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return Error(base::format("\"%s\" is %s, not a list", key, it->type_name()));
  std::vector<T> list;
  list.reserve(it->size());
  for (const auto& item : *it) {
    T value;
    if (auto e = read(item, value)) return e;
    list.push_back(std::move(value));
  }
  out = std::move(list);
  return std::nullopt;
}

// The entries of "boards", the boards the file keeps after the one at its top: one that cannot be
// read is left out with a word, and the rest kept, so that one damaged board does not cost the
// others.
template <class T, class Read>
void readBoards(const Json& obj, std::vector<T>& out, Read read, const std::function<void(base::Sentence)>& warn) {
  auto it = obj.find("boards");
  if (it == obj.end() || it->is_null()) return;
  if (!it->is_array()) {
    warn(base::say("\"boards\" is %s, not a list, so only the first board is followed", it->type_name()));
    return;
  }
  out.clear();
  size_t n = 0;
  for (const auto& item : *it) {
    ++n;
    T value;
    std::optional<Error> bad = notObject(item, "it");
    if (!bad) bad = read(item, value);
    if (bad)
      warn(base::say("board %zu of \"boards\" could not be read (%s), so it is left out", n, *bad));
    else
      out.push_back(std::move(value));
  }
}

// A trusted certificate as the file keeps it: "sha256:" and 64 hex digits, written in lower case
// (upper case, as the openssl command shows them, is taken too). Empty for anything else.
std::string pinned(std::string_view v) {
  constexpr std::string_view prefix = "sha256:";
  if (!v.starts_with(prefix) || v.size() != prefix.size() + 64) return {};
  std::string out(prefix);
  for (char ch : v.substr(prefix.size())) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    out.push_back(c);
  }
  return out;
}

// A board's address as it is compared: normalised where it can be.
std::string sameBoard(const std::string& address) {
  auto n = protocol::NormaliseBoard(address);
  return n ? *n : address;
}

// The files keep the shape a monitor of one board gave them: one board (or place) at the top and
// any others in "boards". In memory they are one list, which these split and join.
template <class T>
std::pair<T, std::vector<T>> split(const std::vector<T>& all) {
  if (all.empty()) return {};
  return {all.front(), std::vector<T>(all.begin() + 1, all.end())};
}

template <class T>
std::vector<T> join(T top, std::vector<T> rest) {
  rest.insert(rest.begin(), std::move(top));
  return rest;
}

std::optional<Error> readBoard(const Json& j, BoardSettings& b) {
  if (auto e = json::get(j, "board", b.Board)) return e;
  if (auto e = json::get(j, "token", b.Token)) return e;
  if (auto e = json::get(j, "name", b.Name)) return e;
  return json::get(j, "certificate", b.Certificate);
}

void writeBoard(const BoardSettings& b, Json& j) {
  j["board"] = b.Board;
  j["token"] = b.Token;
  if (!b.Name.empty()) j["name"] = b.Name;
  if (!b.Certificate.empty()) j["certificate"] = b.Certificate;
}

}  // namespace

std::optional<Error> DecodeConfig(std::string_view text, Config& into, std::vector<base::Sentence>* warnings) {
  // A value of the right type that cannot be used is left out with a word, and the rest is kept.
  auto warn = [&](base::Sentence w) {
    if (warnings) warnings->push_back(std::move(w));
  };
  auto shown = [](std::string_view v) { return base::quote(base::cut(v, 40)); };
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& j = *parsed;
  if (auto e = notObject(j, "the file")) return e;
  Config c = into;
  // A trusted certificate that is not one would be a pin that nothing matches: left out.
  auto pin = [&](BoardSettings& b) {
    if (b.Certificate.empty() || !(b.Certificate = pinned(b.Certificate)).empty()) return;
    warn(base::say("the certificate trusted for %s is not \"sha256:\" and 64 hex digits, so it is left out",
                   shown(b.Board)));
  };
  auto [top, rest] = split(c.Boards);
  if (auto e = readBoard(j, top)) return e;
  pin(top);
  readBoards(j, rest, readBoard, warn);
  for (auto& b : rest) pin(b);
  c.Boards = join(std::move(top), std::move(rest));
  // A board listed twice would be followed twice, each alert shown and kept twice.
  for (size_t i = 1; i < c.Boards.size(); ++i) {
    std::string address = sameBoard(c.Boards[i].Board);
    bool twice = false;
    for (size_t k = 0; k < i && !twice; ++k) twice = address == sameBoard(c.Boards[k].Board);
    if (!twice) continue;
    warn(base::say("the board %s is listed twice, so it is followed once", shown(c.Boards[i].Board)));
    c.Boards.erase(c.Boards.begin() + static_cast<std::ptrdiff_t>(i--));
  }
  if (auto it = j.find("cues"); it != j.end()) {
    if (it->is_null()) {
      c.Cues.clear();
    } else {
      if (auto e = notObject(*it, "\"cues\"")) return e;
      for (const auto& [key, value] : it->items()) {
        cues::Setting s;
        if (auto e = readSetting(value, key, s)) return e;
        c.Cues[key] = s;
      }
    }
  }
  if (auto e = json::get(j, "keep_in_tray", c.KeepInTray)) return e;
  if (auto e = json::get(j, "muted", c.Muted)) return e;
  if (auto e = json::get(j, "muted_until", c.MutedUntil)) return e;
  // An end that cannot be read is no reason to keep the sounds off for good: they come back.
  if (!c.MutedUntil.empty() && !base::parseRFC3339(c.MutedUntil)) {
    warn(base::say("the end of the mute %s is not a time, so the sounds are on", shown(c.MutedUntil)));
    c.MutedUntil.clear();
    c.Muted = false;
  }
  if (auto it = j.find("quiet_hours"); it != j.end()) {
    c.Quiet.reset();
    if (!it->is_null()) {
      if (auto e = notObject(*it, "\"quiet_hours\"")) return e;
      QuietHours q;
      if (auto e = json::get(*it, "from", q.From)) return e;
      if (auto e = json::get(*it, "to", q.To)) return e;
      if (auto e = json::get(*it, "notify", q.Notify)) return e;
      // Times that are not times leave the nights as they were: no quiet hours.
      if (MinuteOfDay(q.From) && MinuteOfDay(q.To))
        c.Quiet = q;
      else
        warn(base::say("the quiet hours %s to %s are not times of day (HH:MM), so there are none", shown(q.From),
                       shown(q.To)));
    }
  }
  if (auto e = json::get(j, "appearance", c.Appearance)) return e;
  if (auto e = json::get(j, "chart_folded", c.ChartFolded)) return e;
  if (auto it = j.find("history"); it != j.end() && !it->is_null()) {
    if (auto e = notObject(*it, "\"history\"")) return e;
    int64_t days = c.HistoryDays;
    if (auto e = json::get(*it, "days", days)) return e;
    if (auto e = json::get(*it, "rows", c.HistoryRows)) return e;
    if (auto e = json::get(*it, "megabytes", c.HistoryMegabytes)) return e;
    // Limits out of bounds are brought to the nearest bound (a history of no days would keep
    // nothing), and said, since the history is pruned by them.
    auto bound = [&](const char* key, int64_t& v, int64_t lo, int64_t hi) {
      int64_t kept = std::clamp(v, lo, hi);
      if (kept != v)
        warn(base::say("the history's \"%s\" of %lld is out of range (%lld to %lld), so %lld is used", key,
                       static_cast<long long>(v), static_cast<long long>(lo), static_cast<long long>(hi),
                       static_cast<long long>(kept)));
      v = kept;
    };
    bound("days", days, kMinHistoryDays, kMaxHistoryDays);
    bound("rows", c.HistoryRows, kMinHistoryRows, kMaxHistoryRows);
    bound("megabytes", c.HistoryMegabytes, kMinHistoryMegabytes, kMaxHistoryMegabytes);
    c.HistoryDays = static_cast<int>(days);
  }
  into = std::move(c);
  return std::nullopt;
}

std::optional<int> MinuteOfDay(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

bool QuietHours::Holds(int minute) const {
  auto from = MinuteOfDay(From), to = MinuteOfDay(To);
  if (!from || !to || *from == *to) return false;
  if (*from < *to) return minute >= *from && minute < *to;
  return minute >= *from || minute < *to;  // across midnight
}

std::string EncodeConfig(const Config& c) {
  Json j = Json::object();
  auto [top, rest] = split(c.Boards);
  writeBoard(top, j);
  if (!rest.empty()) {
    Json boards = Json::array();
    for (const auto& b : rest) {
      Json e = Json::object();
      writeBoard(b, e);
      boards.push_back(std::move(e));
    }
    j["boards"] = std::move(boards);
  }
  Json cuesJson = Json::object();
  for (const auto& [key, s] : c.Cues) cuesJson[key] = writeSetting(s);
  j["cues"] = std::move(cuesJson);
  j["keep_in_tray"] = c.KeepInTray;
  j["muted"] = c.Muted;
  if (!c.MutedUntil.empty()) j["muted_until"] = c.MutedUntil;
  if (c.Quiet) j["quiet_hours"] = Json{{"from", c.Quiet->From}, {"to", c.Quiet->To}, {"notify", c.Quiet->Notify}};
  if (!c.Appearance.empty()) j["appearance"] = c.Appearance;
  if (c.ChartFolded) j["chart_folded"] = true;
  if (c.HistoryDays != kHistoryDays || c.HistoryRows != kHistoryRows || c.HistoryMegabytes != kHistoryMegabytes) {
    Json h{{"days", c.HistoryDays}, {"rows", c.HistoryRows}};
    if (c.HistoryMegabytes != kHistoryMegabytes) h["megabytes"] = c.HistoryMegabytes;
    j["history"] = std::move(h);
  }
  return json::dumpFile(j);
}

namespace {

std::optional<Error> readPlace(const Json& j, Place& p) {
  if (auto e = json::get(j, "board", p.Board)) return e;
  if (auto e = json::get(j, "last_id", p.LastID)) return e;
  if (auto e = json::get(j, "board_name", p.BoardName)) return e;
  if (auto e = json::get(j, "timeline", p.Timeline)) return e;
  auto readType = [](const Json& item, protocol::AlertType& t) -> std::optional<Error> {
    if (item.is_null()) return std::nullopt;
    if (auto e = notObject(item, "an entry of \"types\"")) return e;
    if (auto e = json::get(item, "type", t.Type)) return e;
    if (auto e = json::get(item, "label", t.Label)) return e;
    return json::get(item, "hint", t.Hint);
  };
  return readList(j, "types", p.Types, readType);
}

// The state file is written every few seconds while alerts come: straight from the records, in
// the very bytes that building the values and dumping them gave, at a fraction of the cost.
void writePlace(const Place& p, json::FileWriter& w) {
  w.key("board").text(p.Board);
  w.key("last_id").text(p.LastID);
  if (!p.BoardName.empty()) w.key("board_name").text(p.BoardName);
  if (p.Timeline != 0) w.key("timeline").number(p.Timeline);
  if (!p.Types.empty()) {
    w.key("types").beginArray();
    for (const auto& t : p.Types)
      w.beginObject().key("type").text(t.Type).key("label").text(t.Label).key("hint").text(t.Hint).end();
    w.end();
  }
}

void writeEntry(const feed::Entry& e, json::FileWriter& w) {
  w.beginObject();
  if (!e.ID.empty()) w.key("id").text(e.ID);
  w.key("time").text(base::formatRFC3339(e.Time));
  w.key("type").text(e.Type);
  w.key("text").text(e.Text);
  if (!e.Link.empty()) w.key("link").text(e.Link);
  if (e.Missed) w.key("missed").boolean(true);
  if (!e.Board.empty()) w.key("board").text(e.Board);
  w.end();
}

}  // namespace

std::optional<Error> DecodeState(std::string_view text, State& into, std::vector<base::Sentence>* warnings) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& j = *parsed;
  if (auto e = notObject(j, "the file")) return e;
  State s = into;
  auto [top, rest] = split(s.Boards);
  if (auto e = readPlace(j, top)) return e;
  // A place that cannot be read only costs that board's catch-up: it starts again from its newest.
  readBoards(j, rest, readPlace, [&](base::Sentence w) {
    if (warnings) warnings->push_back(std::move(w));
  });
  if (auto e = readList(j, "feed", s.Feed, readEntry)) return e;
  s.Boards = join(std::move(top), std::move(rest));
  into = std::move(s);
  return std::nullopt;
}

std::string EncodeState(const State& s) {
  json::FileWriter w;
  w.beginObject();
  writePlace(s.Boards.empty() ? Place{} : s.Boards.front(), w);
  if (!s.Feed.empty()) {
    w.key("feed").beginArray();
    for (const auto& e : s.Feed) writeEntry(e, w);
    w.end();
  }
  if (s.Boards.size() > 1) {
    w.key("boards").beginArray();
    for (size_t i = 1; i < s.Boards.size(); ++i) {
      w.beginObject();
      writePlace(s.Boards[i], w);
      w.end();
    }
    w.end();
  }
  return w.end().take();
}

}  // namespace config

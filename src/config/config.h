#pragma once
// The two files of the settings directory: config.json (the sysop's settings) and state.json (the
// monitor's place), loaded once at start and replaced whole on every save.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cues/setting.h"
#include "feed/entry.h"
#include "protocol/protocol.h"

namespace config {

// Hours of the night without sounds: from and to as local "HH:MM" (the span may cross midnight),
// and whether notifications still show.
struct QuietHours {
  std::string From, To;
  bool Notify = true;
  bool operator==(const QuietHours&) const = default;
  // Whether the local time of day (minutes since midnight) falls in them.
  bool Holds(int minuteOfDay) const;
};
// "HH:MM" as minutes since midnight; none for anything else.
std::optional<int> MinuteOfDay(std::string_view hhmm);

inline constexpr int kHistoryDays = 90, kMinHistoryDays = 1, kMaxHistoryDays = 3650;
inline constexpr int64_t kHistoryRows = 1'000'000, kMinHistoryRows = 1'000, kMaxHistoryRows = 10'000'000;
// The history file's size in MiB: the bound that holds whatever size the board gives its alerts.
inline constexpr int64_t kHistoryMegabytes = 1024, kMinHistoryMegabytes = 16, kMaxHistoryMegabytes = 102'400;

// A board the monitor follows: its address, the token it gave, and a short
// name of the sysop's own to tell it from the others (empty: none). Certificate: the board's own
// certificate the sysop trusted, "sha256:" and the 64 lower-case hex digits of its DER's SHA-256
// (empty: none); it belongs to the address, and goes when the address changes.
struct BoardSettings {
  std::string Board;
  std::string Token;
  std::string Name;
  std::string Certificate{};
  bool operator==(const BoardSettings&) const = default;
};

struct Config {
  // Every board, in the sysop's order. Defaults and every file read hold one at least: a board not
  // set up yet is an entry with no address.
  std::vector<BoardSettings> Boards;
  std::map<std::string, cues::Setting> Cues;  // ordered by key, as the file writes them
  bool KeepInTray = true;
  bool Muted = false;
  std::string MutedUntil;  // RFC 3339: when a mute for a while ends; empty for a mute without end
  std::optional<QuietHours> Quiet;
  std::string Appearance;  // "light", "dark", or empty to follow the desktop
  bool ChartFolded = false;  // the main window's chart folded away, for room on a small screen
  // How long the history keeps alerts, and how many at most.
  int HistoryDays = kHistoryDays;
  int64_t HistoryRows = kHistoryRows;
  int64_t HistoryMegabytes = kHistoryMegabytes;

  // A copy with a cue table of its own (a std::map copy already is one).
  Config Clone() const { return *this; }
  cues::Setting Cue(std::string_view key) const;
  bool operator==(const Config&) const = default;
};

Config Defaults();

// The monitor's place on one board.
struct Place {
  std::string Board;
  std::string LastID;
  std::string BoardName;
  // Moves on when the board's numbers went back (a restore): the same numbers are other alerts.
  int64_t Timeline = 0;
  std::vector<protocol::AlertType> Types;
  bool operator==(const Place&) const = default;
};

// The place on every board, in the order of the boards, and the feed of them all. A file read holds
// one place at least, as a fresh config holds one board.
struct State {
  std::vector<Place> Boards;
  std::vector<feed::Entry> Feed;  // newest first
  bool operator==(const State&) const = default;
};

// "$XDG_CONFIG_HOME/sorvanta-monitor", else "$HOME/.config/sorvanta-monitor"; creates nothing.
base::Result<std::string> DefaultDir();

// Decoding and encoding of the two files, on their own so they can be fuzzed and tested without
// a disk. Decoding lays what the text holds over the record given. A value of the right type that
// cannot be used is left out, and one out of range brought into it, with a sentence in warnings
// (when given).
std::optional<base::Error> DecodeConfig(std::string_view text, Config& into,
                                        std::vector<base::Sentence>* warnings = nullptr);
std::optional<base::Error> DecodeState(std::string_view text, State& into,
                                       std::vector<base::Sentence>* warnings = nullptr);
std::string EncodeConfig(const Config& c);
std::string EncodeState(const State& s);

struct LoadedConfig {
  Config config;
  std::vector<base::Sentence> warnings;  // for the feed, and in English for the log
  std::optional<base::Error> error;
};
struct LoadedState {
  State state;
  std::vector<base::Sentence> warnings;
};

class Store {
 public:
  explicit Store(std::string dir) : Dir(std::move(dir)) {}
  std::string Dir;

  std::string ConfigPath() const { return path("config.json"); }
  LoadedConfig LoadConfig() const;
  LoadedState LoadState() const;
  base::Status SaveConfig(const Config& c) const;
  base::Status SaveState(const State& s) const;

 private:
  std::string path(std::string_view name) const;
  template <class T>
  std::optional<base::Error> load(std::string_view name, T& into, std::vector<base::Sentence>* warnings = nullptr) const;
  base::Status save(std::string_view name, const std::string& content) const;
};

}  // namespace config

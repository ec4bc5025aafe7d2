/*
 * Turns the command line into options, or into text and an exit status for ending at once. One
 * table of flags drives both the parser and the usage text, but storing each flag's result is
 * written by hand in the parser. Arguments are read left to right up to the first that is not a
 * flag, and a repeated flag keeps its last value.
 */
#include "program/program.h"

namespace program {

namespace {

struct Flag {
  const char* name;
  const char* value;  // null for a switch
  const char* help;
};

// A new switch also needs its own line in parseOptions, or it is accepted and does nothing.
constexpr Flag kFlags[] = {
    {"check", nullptr, "connect once with the saved settings, say what the board answered, and exit"},
    {"config", "DIR", "keep the settings in this directory instead of the usual one"},
    {"tray", nullptr, "start with the window closed, in the tray (for starting at login)"},
    {"version", nullptr, "print the version and exit"},
};

std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::nullopt;
}

}  // namespace

std::string userAgent() { return "sorvanta-monitor/" + std::string(kVersion); }

std::string usage() {
  std::string u = "Usage: sorvanta-monitor [options]\n";
  for (const auto& f : kFlags) {
    u += "  -" + std::string(f.name);
    if (f.value) u += " " + std::string(f.value);
    u += "\n    \t" + std::string(f.help) + "\n";
  }
  return u;
}

Parsed parseOptions(const std::vector<std::string>& args) {
  Parsed p;
  auto complain = [&](const std::string& line) {
    p.err = line + "\n" + usage();
    p.exit = 2;
    return p;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view s = args[i];
    // A lone dash or a plain word ends the flags, and the rest is ignored without complaint: after
    // "-check false", check stays on.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      if (s.size() == 2) break;
      dashes = 2;
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return complain("bad flag syntax: " + std::string(s));
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = nullptr;
    for (const auto& f : kFlags)
      if (name == f.name) flag = &f;
    if (!flag) {
      if (name == "h" || name == "help") {
        p.out = usage();
        p.exit = 0;
        return p;
      }
      return complain("flag provided but not defined: -" + std::string(name));
    }
    if (!flag->value) {
      bool on = true;
      if (value) {
        auto b = parseBool(*value);
        if (!b) return complain("invalid boolean value \"" + std::string(*value) + "\" for -" + std::string(name));
        on = *b;
      }
      if (name == "tray") p.options.tray = on;
      if (name == "check") p.options.check = on;
      if (name == "version") p.options.version = on;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return complain("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like: "-config -tray" gives the directory
      // "-tray".
      value = args[++i];
    }
    // Only config takes a value, so the name is not tested here; a second such flag would
    // overwrite it.
    p.options.config = std::string(*value);
  }
  return p;
}

}  // namespace program

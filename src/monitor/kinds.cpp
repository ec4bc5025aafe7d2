#include "monitor/kinds.h"

#include <algorithm>

#include "base/i18n.h"
#include "base/text.h"
#include "feed/feed.h"

namespace monitor {

namespace {

// The built-in kinds in the sysop's language, made at their first use (after the program has
// chosen the language). A board's own kinds are its words and stay as it sent them.
std::vector<protocol::AlertType> translated(std::initializer_list<protocol::AlertType> kinds) {
  std::vector<protocol::AlertType> out(kinds);
  for (auto& k : out) {
    k.Label = base::tx(k.Label.c_str());
    k.Hint = base::tx(k.Hint.c_str());
  }
  return out;
}

}  // namespace

const std::vector<protocol::AlertType>& defaultTypes() {
  static const std::vector<protocol::AlertType> t = translated({
#define KIND(type, label, hint) {type, label, hint},
#include "monitor/kinds.def"
#undef KIND
  });
  return t;
}

const std::vector<protocol::AlertType>& monitorTypes() {
  static const std::vector<protocol::AlertType> t = translated({
      {"contact_lost", N_("Contact lost"), N_("The monitor cannot hear the board, for longer than a board restart takes.")},
      {"contact_back", N_("Contact back"), N_("The monitor can hear the board again.")},
      {"catch_up", N_("Alerts while away"),
       N_("One sound for everything that happened while the monitor could not hear the board.")},
  });
  return t;
}

std::vector<protocol::AlertType> boardTypes(std::vector<protocol::AlertType> listed) {
  // Bounds no real board comes near: the settings window shows one row per kind.
  constexpr size_t kMaxKinds = 100, kMaxLabel = 100, kMaxHint = 500;
  std::vector<protocol::AlertType> out;
  for (auto& t : listed) {
    if (out.size() == kMaxKinds) break;
    if (t.Type.empty() || t.Type.size() > feed::kMaxType) continue;
    auto same = [&](const protocol::AlertType& o) { return o.Type == t.Type; };
    if (std::any_of(out.begin(), out.end(), same) || std::any_of(monitorTypes().begin(), monitorTypes().end(), same))
      continue;
    t.Label = base::cut(t.Label, kMaxLabel);
    t.Hint = base::cut(t.Hint, kMaxHint);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace monitor

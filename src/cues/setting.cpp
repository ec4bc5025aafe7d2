/*
 * Decides when two cue settings sound alike and supplies the built-in setting for an event key.
 */
#include "cues/setting.h"

#include <array>
#include <utility>

namespace cues {

// A file on either side settles it: "a.wav" against no file differs even when both have the tone
// "ring". Tones count only when neither has a file, as a file takes precedence over its tone.
bool Setting::SameSound(const Setting& other) const {
  if (!File.empty() || !other.File.empty()) return File == other.File;
  return Tone == other.Tone;
}

Setting Default(std::string_view key) {
  // Fields in order: On, Tone, File, Notify. Of these, terminal_connect alone sounds without a
  // notification.
  static const std::array<std::pair<std::string_view, Setting>, 13> table{{
      {"terminal_connect", {true, "ring", "", false}},
      {"terminal_login", {true, "modem", "", true}},
      {"terminal_logoff", {true, "fall", "", true}},
      {"terminal_drop", {true, "busy", "", true}},
      {"web_visit", {true, "chime", "", true}},
      {"web_logout", {true, "low", "", true}},
      {"new_user", {true, "fanfare", "", true}},
      {"file_upload", {true, "pop", "", true}},
      {"sysop_mail", {true, "dingdong", "", true}},
      {"notice", {true, "blip", "", true}},
      {"contact_lost", {true, "falling", "", true}},
      {"contact_back", {true, "back", "", true}},
      {"catch_up", {true, "flurry", "", true}},
  }};
  for (const auto& [k, s] : table)
    if (k == key) return s;
  return Setting{true, "blip", "", true};
}

}  // namespace cues

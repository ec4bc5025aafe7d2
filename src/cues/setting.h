#pragma once
// The cue that the sysop chose for one kind of event, and the built-in defaults.
#include <string>
#include <string_view>

namespace cues {

struct Setting {
  bool On = false;
  std::string Tone;  // a built-in tone's name, used when File is empty
  std::string File;  // a WAV or Ogg file; takes precedence over Tone
  bool Notify = false;
  bool operator==(const Setting&) const = default;

  // Whether the two make the same sound (On and Notify play no part).
  bool SameSound(const Setting& other) const;
};

// The built-in cue for a key; unknown keys get the blip sound and a notification.
Setting Default(std::string_view key);

}  // namespace cues

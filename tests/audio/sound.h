#pragma once
// Sound helpers shared by the loader's and the player's tests: files made with sox, cue settings,
// and the pitch of what came out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"

namespace soundtest {


inline void sox(const std::string& args) {
  ASSERT_EQ(std::system(("sox -q " + args + " 2>/dev/null").c_str()), 0) << args;
}

inline cues::Setting file(const std::string& path) { return cues::Setting{true, "", path, true}; }
inline cues::Setting tone(const std::string& name) { return cues::Setting{true, name, "", true}; }

inline std::vector<float> left(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 8);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + i * 8, 4);
  return out;
}

// Upward zero crossings per second: the pitch of a pure tone.
inline double pitch(const std::vector<float>& s) {
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
  return crossings / (static_cast<double>(s.size()) / audio::kRate);
}

}  // namespace soundtest

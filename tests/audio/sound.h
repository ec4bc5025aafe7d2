#pragma once
// Sound helpers shared by the loader's and the player's tests: files made with sox, cue settings,
// and the pitch of what came out.
#include <gtest/gtest.h>

#include <algorithm>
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

// The pitch of a pure tone: the median time between upward zero crossings (placed between samples
// by their values). A median, so that a gap in a recording made on a busy machine, which stretches
// one period, does not move it.
inline double pitch(const std::vector<float>& s) {
  std::vector<double> at, periods;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) at.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  for (size_t i = 1; i < at.size(); ++i) periods.push_back(at[i] - at[i - 1]);
  if (periods.empty()) return 0;
  std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
  return audio::kRate / periods[periods.size() / 2];
}

}  // namespace soundtest

/*
 * Checks the tone table, the rendering of tones to float samples, and the random generator's raw
 * output. Samples are compared exactly, so a change in the arithmetic that shifts only the last
 * bit of a checked sample fails here.
 */
#include "tones/tones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tones;

namespace {

// Takes magnitudes, so a negative swing counts as much as a positive one; no samples give 0.
float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

}  // namespace

TEST(Tones, TableAndFind) {
  ASSERT_EQ(All().size(), 15u);
  EXPECT_EQ(All().front().Name, "knock");
  EXPECT_EQ(All().back().Label, "Busy signal");
  ASSERT_TRUE(Find("ring"));
  EXPECT_EQ(Find("ring")->Label, "Phone ring");
  // Names match by exact case, and an unknown name gives an empty result.
  EXPECT_FALSE(Find("Ring"));
  EXPECT_FALSE(Find(""));
  EXPECT_EQ(Duration(*Find("modem")), std::chrono::nanoseconds(1'850'000'000));
  EXPECT_EQ(Duration(*Find("dingdong")), std::chrono::nanoseconds(1'500'000'000));
}

TEST(Tones, EveryToneStartsSilentPeaksAtPointSixAndRendersTheSameTwice) {
  for (const auto& t : All()) {
    auto a = Render(t);
    double seconds = std::chrono::duration<double>(Duration(t)).count();
    // The fraction of a sample is cut off, then one is added: the modem's 1.85 s at 44100 samples
    // a second is 81585, so 81586.
    EXPECT_EQ(a.size(), static_cast<size_t>(seconds * kRate) + 1) << t.Name;
    EXPECT_EQ(peak(a), 0.6f) << t.Name;
    EXPECT_EQ(a[0], 0.0f) << t.Name;
    EXPECT_EQ(Render(t), a) << t.Name;
  }
  EXPECT_EQ(Render(*Find("blip")).size(), 7939u);
  // With no parts the length is 0, which still renders one sample. Scaling to the peak must cope
  // with a peak of 0 here.
  Tone nothing{"none", "None", {}, 0, {}};
  EXPECT_EQ(Render(nothing), std::vector<float>{0.0f});
  // The length comes from the part that ends last, 5 + 0.1 s, not from the last one listed.
  Tone late{"late", "Late", {{440, 5, 0.1, 1, false}, {440, 0, 0.01, 1, false}}, 0, {}};
  EXPECT_EQ(Render(late).size(), static_cast<size_t>(5.1 * kRate) + 1);
}

// Values worked out on their own from the formulas (double precision, then single), not by this code.
TEST(Tones, SamplesMatchAnIndependentRendering) {
  struct Case {
    std::string tone;
    size_t size;
    std::vector<std::pair<size_t, float>> samples;
  } cases[] = {
      {"blip", 7939, {{1, 0.0008256314322352409f}, {100, -0.017869209870696068f}, {1000, -0.17874427139759064f},
                      {5000, -0.030821988359093666f}, {7938, 0.0f}}},
      {"knock", 11467, {{10, 0.04436703026294708f}, {500, -0.33944323658943176f}, {8000, -0.3027929365634918f}}},
      {"ring", 57331, {{50, 0.06207548454403877f}, {3000, 0.07641234248876572f}, {30000, -0.295777291059494f}}},
      {"modem", 81586, {{100, -0.0323864221572876f}, {13000, 0.046404335647821426f}, {30000, 0.07694411277770996f},
                        {70000, 0.012610304169356823f}, {80000, 0.008961722254753113f}}},
  };
  for (const auto& c : cases) {
    auto s = Render(*Find(c.tone));
    // Asserted first, so that the indexes below stay inside the rendering.
    ASSERT_EQ(s.size(), c.size) << c.tone;
    for (auto [i, v] : c.samples) EXPECT_EQ(s[i], v) << c.tone << " at " << i;
  }
}

TEST(Tones, TheModemsRandomSourceIsPCGDXSM) {
  // Three outputs in a row check how the state advances as well as how one output is formed.
  synth::PCG rng(1994, 34);
  EXPECT_EQ(rng.next(), 0x24fe4ee961972a06ULL);
  EXPECT_EQ(rng.next(), 0x8a089b9eca19719cULL);
  EXPECT_EQ(rng.next(), 0x846e169d4d3505a7ULL);
}

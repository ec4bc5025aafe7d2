// The player through SDL's disk output (which writes what it plays to a file, in real time), with no
// output at all, and (through with-pulse.sh) a real sound server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sys/stat.h>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/audio.h"
#include "support/language.h"
#include "support/tempdir.h"
#include "sound.h"
#include "support/eventually.h"

using namespace std::chrono_literals;
using testsupport::TempDir;
using namespace soundtest;

using testsupport::eventually;

namespace {
// Stretches of sound separated by at least 50 ms of silence: first and last loud sample of each.
std::vector<std::pair<size_t, size_t>> stretches(const std::vector<float>& s) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t quiet = 1'000'000;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > 0.01f) {
      if (quiet > audio::kRate / 20) out.push_back({i, i});
      out.back().second = i;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}
int segments(const std::vector<float>& s) { return static_cast<int>(stretches(s).size()); }
std::vector<float> slice(const std::vector<float>& s, std::pair<size_t, size_t> r) {
  return std::vector<float>(s.begin() + static_cast<long>(r.first), s.begin() + static_cast<long>(r.second));
}

struct Problems {
  std::mutex mu;
  std::vector<std::string> texts;
  std::function<void(const std::string&)> callback() {
    return [this](const std::string& t) {
      std::lock_guard l(mu);
      texts.push_back(t);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard l(mu);
    return texts;
  }
};

}  // namespace

TEST(Player, WithoutAnOutputReportsOnceAndStaysUsable) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Problems p;
  {
    audio::Player player(p.callback());
    player.Play(tone("blip"));
    EXPECT_TRUE(eventually([&] { return !p.get().empty(); }));
    player.Play(tone("pop"));
    std::this_thread::sleep_for(300ms);  // room for a second report, which must not come
    EXPECT_FALSE(player.Check(tone("chime")));
    EXPECT_TRUE(player.Check(tone("nope")));
  }
  auto t = p.get();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].starts_with("No sound device (")) << t[0];
  EXPECT_TRUE(t[0].ends_with("). Sounds come back when the monitor is restarted with one")) << t[0];
}

// The sentence is whole in each language, SDL's words in it as well where they are the ones a desktop
// meets (here: a driver that is not there).
TEST(Player, WithoutAnOutputTheSentenceIsWholeInEachLanguage) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  struct Case {
    const char* language;  // empty: the C locale's English
    const char* want;
  } cases[] = {
      {"", "No sound device (Audio target 'no-such-driver' not available). Sounds come back when the monitor is "
           "restarted with one"},
      {"de", "Kein Audiogerät (Audioausgabe „no-such-driver“ nicht verfügbar). Die Töne kommen wieder, wenn der "
             "Monitor mit einem Audiogerät neu gestartet wird"},
      {"pt_BR", "Nenhum dispositivo de som (saída de áudio “no-such-driver” indisponível). Os sons voltam quando o "
                "monitor for reiniciado com um dispositivo de som"},
  };
  for (const auto& c : cases) {
    std::optional<testsupport::InLanguage> in;
    if (*c.language) in.emplace(c.language);
    Problems p;
    audio::Player player(p.callback());
    player.Play(tone("blip"));
    ASSERT_TRUE(eventually([&] { return !p.get().empty(); })) << c.language;
    EXPECT_EQ(p.get()[0], c.want) << c.language;
  }
}

// A sound is rendered before the output is opened: with no device, a bad file is still said as a
// bad file, and the missing device when something could be played.
TEST(Player, WithoutAnOutputABadSoundIsSaidFirst) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Problems p;
  {
    audio::Player player(p.callback());
    player.Play(tone("nope"));
    ASSERT_TRUE(eventually([&] { return p.get().size() == 1; }));
    player.Play(tone("blip"));
    ASSERT_TRUE(eventually([&] { return p.get().size() == 2; }));
  }
  auto t = p.get();
  EXPECT_EQ(t[0], "Could not play a sound: there is no built-in sound \"nope\"");
  EXPECT_TRUE(t[1].starts_with("No sound device (")) << t[1];
}

class DiskOutput : public ::testing::Test {
 protected:
  TempDir dir;
  std::string out = dir / "played.raw";
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  }
  std::vector<float> played() { return left(testsupport::readFile(out)); }
  // The output has begun: the first sound is being played, no longer waiting in the queue.
  bool sounding() {
    return eventually([&] { return !stretches(played()).empty(); });
  }
};

TEST_F(DiskOutput, SoundsPlayInOrderAndTheQueueHoldsFour) {
  sox("-n -r 44100 -c 1 " + (dir / "long.wav") + " synth 1 sine 440");
  Problems p;
  {
    audio::Player player(p.callback());
    player.Play(file(dir / "long.wav"));
    ASSERT_TRUE(sounding());
    for (int i = 0; i < 5; ++i) player.Play(tone("blip"));
    EXPECT_TRUE(eventually([&] { return segments(played()) >= 5; }));
    std::this_thread::sleep_for(500ms);  // room for a sixth, which must not come
  }
  auto s = played();
  EXPECT_EQ(segments(s), 5) << "the long sound and four of the five blips";
  EXPECT_TRUE(p.get().empty());
}

TEST_F(DiskOutput, ProblemsAreReportedOnceAndClearedByASoundThatPlays) {
  Problems p;
  {
    audio::Player player(p.callback());
    player.Play(file(dir / "missing.wav"));
    player.Play(file(dir / "missing.wav"));
    player.Play(tone("blip"));
    player.Play(tone("pop"));
    EXPECT_TRUE(eventually([&] { return p.get().size() >= 2; }));
  }
  auto t = p.get();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "Could not play a sound: open " + (dir / "missing.wav") + ": No such file or directory");
  EXPECT_EQ(t[1], "");
}

TEST_F(DiskOutput, CloseStopsASoundAtOnce) {
  sox("-n -r 44100 -c 1 " + (dir / "long.wav") + " synth 5 sine 440");
  Problems p;
  audio::Player player(p.callback());
  player.Play(file(dir / "long.wav"));
  ASSERT_TRUE(sounding());
  auto before = std::chrono::steady_clock::now();
  player.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "Close waits for the 5 s sound";
  std::this_thread::sleep_for(50ms);
  size_t atClose = testsupport::readFile(out).size();
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(testsupport::readFile(out).size(), atClose + 4096 * 8) << "still playing after Close";
  EXPECT_LT(played().size(), 2u * audio::kRate);
}

// Real output: a PulseAudio server with a null sink, whose monitor is recorded (with-pulse.sh
// starts them; the test runs only through it).
TEST(PulseOutput, ToneAndFileReachTheServerAtTheirPitch) {
  ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0) << "no PulseAudio server: run through with-pulse.sh";
  TempDir d;
  sox("-n -r 22050 -c 1 " + (d / "low.wav") + " synth 0.5 sine 660");
  std::string rec = d / "rec.raw";
  testsupport::Spawned parec({"/bin/sh", "-c",
                              "exec parec -d testsink.monitor --format=float32le --rate=44100 --channels=2 "
                              "--latency-msec=20 > " + rec});
  std::this_thread::sleep_for(2500ms);  // a fresh null sink stalls its first stream for a while
  Problems p;
  {
    audio::Player player(p.callback());
    // Apart, so that the recording shows each sound, and each after the output has rested.
    auto recorded = [&](size_t n) {
      return eventually([&] {
        auto s = left(testsupport::readFile(rec));
        auto parts = stretches(s);
        return parts.size() >= n && s.size() - parts.back().second > audio::kRate / 5;
      });
    };
    player.Play(tone("blip"));
    EXPECT_TRUE(recorded(1));
    std::this_thread::sleep_for(300ms);
    player.Play(file(d / "low.wav"));
    EXPECT_TRUE(recorded(2));
    std::this_thread::sleep_for(300ms);
    player.Play(tone("blip"));
    // Each sound recorded, and the last followed by silence: it has ended.
    EXPECT_TRUE(recorded(3));
  }
  parec.kill(SIGINT);
  std::this_thread::sleep_for(200ms);
  auto s = left(testsupport::readFile(rec));
  EXPECT_TRUE(p.get().empty()) << p.get()[0];
  auto parts = stretches(s);
  ASSERT_EQ(parts.size(), 3u);
  auto low = slice(s, parts[1]);
  // Each whole, the one after a rest too: the blip decays below the threshold before its 0.18
  // seconds are out.
  for (size_t i : {0, 2}) {
    auto blip = slice(s, parts[i]);
    EXPECT_NEAR(static_cast<double>(blip.size()) / audio::kRate, 0.15, 0.04) << "blip " << i;
    EXPECT_NEAR(pitch(blip), 880, 30) << "blip " << i;
  }
  EXPECT_NEAR(static_cast<double>(low.size()) / audio::kRate, 0.5, 0.03);
  EXPECT_NEAR(pitch(low), 660, 10);
}

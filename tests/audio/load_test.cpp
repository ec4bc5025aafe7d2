// Loading sound files made at test time with sox, and files made to hurt: absurd headers, a FIFO,
// a sparse gigabyte, a link to a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/audio.h"
#include "sound.h"
#include "support/tempdir.h"

using testsupport::TempDir;
using namespace soundtest;

// The extension is judged by name before the file is opened: alert.mp3 and alert are never
// created, yet they get the sentence about extensions, while gone.wav gets the one from opening.
TEST(Load, FilesByExtensionWithTheirSentences) {
  TempDir d;
  sox("-n -r 44100 -c 1 " + (d / "Alert.WAV") + " synth 0.5 sine 440");
  sox("-n -r 22050 -c 2 " + (d / "ring.ogg") + " synth 0.5 sine 440");
  testsupport::writeFile(d / "broken.wav", "RIFF this is not a sound");
  ::mkdir((d / "sounds.d").c_str(), 0700);
  // The dot belongs to the folder's name, so ".d/chime" must not pass for an extension.
  testsupport::writeFile(d / "sounds.d/chime", "x");
  // Ogg data under a .wav name: the extension lets it through and the content then has to refuse
  // it.
  std::rename((d / "ring.ogg").c_str(), (d / "fake.wav").c_str());
  sox("-n -r 22050 -c 2 -t ogg " + (d / "ring.oga") + " synth 0.5 sine 440");

  EXPECT_TRUE(audio::Load(file(d / "Alert.WAV")));
  EXPECT_TRUE(audio::Load(file(d / "ring.oga")));
  struct Case {
    std::string path, error;
  } cases[] = {
      {d / "alert.mp3", "alert.mp3 is not a WAV or OGG file (.wav, .ogg or .oga)"},
      {d / "alert", "alert is not a WAV or OGG file (.wav, .ogg or .oga)"},
      {d / "sounds.d/chime", "chime is not a WAV or OGG file (.wav, .ogg or .oga)"},
      {d / "gone.wav", "open " + (d / "gone.wav") + ": No such file or directory"},
      {d / "broken.wav", "broken.wav could not be read as a sound: …"},
      {d / "fake.wav", "fake.wav could not be read as a sound: it is not a WAV file"},
  };
  for (const auto& c : cases) {
    auto r = audio::Load(file(c.path));
    ASSERT_FALSE(r) << c.path;
    // A trailing "…" marks a case whose ending is left open, so only the text before it is
    // compared. The character takes three bytes in UTF-8, hence the 3 cut off below.
    if (c.error.ends_with("…"))
      EXPECT_TRUE(r.error().text().starts_with(c.error.substr(0, c.error.size() - 3))) << r.error().text();
    else
      EXPECT_EQ(r.error().text(), c.error);
  }
  auto none = audio::Load(cues::Setting{true, "", "", true});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "there is no built-in sound \"\"");
  // Names of built-in sounds are case-sensitive: "blip" renders in the next test.
  EXPECT_EQ(audio::Load(tone("Blip")).error().text(), "there is no built-in sound \"Blip\"");
}

TEST(Load, LongFilesAreCutAndOtherRatesResampled) {
  TempDir d;
  sox("-n -r 44100 -c 2 " + (d / "long.wav") + " synth 30 sine 330");
  sox("-n -r 22050 -c 1 " + (d / "low.wav") + " synth 2 sine 1000");
  sox("-n -r 48000 -c 1 " + (d / "high.ogg") + " synth 1 sine 660");
  auto cut = audio::Render(file(d / "long.wav"));
  ASSERT_TRUE(cut);
  // Ten seconds of the thirty remain. A frame is 8 bytes, two channels of 4-byte floats, so the
  // size is 10 × 44,100 × 8 = 3,528,000 bytes.
  EXPECT_EQ((*cut)->size(), 10u * audio::kRate * 8);
  auto low = audio::Render(file(d / "low.wav"));
  ASSERT_TRUE(low);
  auto s = left(**low);
  // Two seconds at 22,050 Hz are 44,100 samples and must become about 88,200; passed through
  // unconverted they would last one second and sound at 2,000 Hz.
  EXPECT_NEAR(static_cast<double>(s.size()), 2.0 * audio::kRate, 64);
  EXPECT_NEAR(pitch(s), 1000, 5) << "the right pitch and speed";
  auto high = audio::Render(file(d / "high.ogg"));
  ASSERT_TRUE(high);
  EXPECT_NEAR(pitch(left(**high)), 660, 5);
  auto blip = audio::Render(tone("blip"));
  ASSERT_TRUE(blip);
  EXPECT_EQ((*blip)->size(), 7939u * 8);
  EXPECT_NEAR(pitch(left(**blip)), 880, 10);
  // This compares the pointers, not the samples, so an equal copy would fail.
  EXPECT_EQ(*audio::Render(tone("blip")), *blip) << "a tone is made once and shared";
}

TEST(SystemSounds, SystemRootOrThePlatformsFolder) {
  setenv("SystemRoot", "D:\\Win", 1);
  EXPECT_EQ(audio::SystemSounds(), "D:\\Win/Media");
  unsetenv("SystemRoot");
  EXPECT_EQ(audio::SystemSounds(), "/usr/share/sounds");
}

namespace {

// A PCM WAV header claiming whatever it is told; the samples, if any, follow.
std::string wavHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes) {
  std::string h;
  // Low byte first, as WAV wants it whatever the host's byte order: 44,100 (0xAC44) is written as
  // 44 AC.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>(v >> (8 * i))); };
  h += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus the
  // samples.
  u32(36 + dataBytes);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  // Multiplied in 64 bits because the product can pass 32 before the division: 2,147,483,647 × 16
  // does, though the result, 4,294,967,294, fits.
  u32(static_cast<uint32_t>(uint64_t{rate} * channels * bits / 8));
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(bits);
  h += "data";
  u32(dataBytes);
  return h;
}

}  // namespace

// Files made to hurt the loader: each is refused in a sentence, or read within the ten-second cut,
// and none blocks, aborts or allocates what its header claims.
TEST(Load, HostileFilesAreRefusedOrCut) {
  TempDir d;
  testsupport::writeFile(d / "fast.wav", wavHeader(2'147'483'647, 1, 16, 4096) + std::string(4096, '\0'));
  // Well-formed, ten samples at 1 Hz: the resampler would have stretched them by 44,100.
  testsupport::writeFile(d / "slow.wav", wavHeader(1, 1, 8, 10) + std::string(10, '\x80'));
  // The samples claimed are really there, 512 frames of 2,048 bytes, so only the channel count can
  // be the reason for refusal.
  testsupport::writeFile(d / "wide.wav", wavHeader(44'100, 1024, 16, 1 << 20) + std::string(1 << 20, '\0'));
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((d / "pipe.wav").c_str(), 0600), 0);
  // The link's target never ends, so reading to the end of the file would not return.
  ASSERT_EQ(::symlink("/dev/zero", (d / "zero.wav").c_str()), 0);
  ASSERT_EQ(::mkdir((d / "folder.ogg").c_str(), 0700), 0);
  struct Case {
    std::string file, error;
  } cases[] = {
      {"fast.wav", "fast.wav could not be read as a sound: its rate of 2147483647 Hz is beyond any sound's"},
      {"slow.wav", "slow.wav could not be read as a sound: its rate of 1 Hz is below any sound's"},
      {"wide.wav", "wide.wav could not be read as a sound: it claims 1024 channels"},
      {"pipe.wav", "pipe.wav could not be read as a sound: it is not a regular file"},
      {"zero.wav", "zero.wav could not be read as a sound: it is not a regular file"},
      {"folder.ogg", "folder.ogg could not be read as a sound: it is not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = audio::Load(file(d / c.file));
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().text(), c.error);
  }

  // The lowest rate taken: its ten samples stretched to the output rate.
  std::string lowest = d / "lowest.wav";
  // Unsigned 8-bit samples rest at 0x80, so this is silence. Ten samples at 1,000 Hz last 10 ms,
  // about 441 frames at the output rate.
  testsupport::writeFile(lowest, wavHeader(1'000, 1, 8, 10) + std::string(10, '\x80'));
  auto stretched = audio::Render(file(lowest));
  ASSERT_TRUE(stretched) << stretched.error().text();
  EXPECT_NEAR(static_cast<double>((*stretched)->size()) / 8, 10 * 44.1, 64);

  // A sparse gigabyte with an honest header: read to its tenth second, no further.
  std::string big = d / "big.wav";
  testsupport::writeFile(big, wavHeader(48'000, 2, 16, 0x7fff'0000));
  // Extends the 44-byte file with a hole that reads as zeros and takes up next to no disk space.
  ASSERT_EQ(::truncate(big.c_str(), 1ll << 30), 0);
  auto cut = audio::Render(file(big));
  ASSERT_TRUE(cut) << cut.error().text();
  // Ten seconds are 480,000 frames at 48,000 Hz and about 441,000 after resampling; the tolerance
  // leaves room for the resampler's edges.
  EXPECT_NEAR(static_cast<double>((*cut)->size()) / 8, 10.0 * audio::kRate, 64);
}

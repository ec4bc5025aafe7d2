// render-sound: writes what the monitor would play to a WAV file (32-bit float), to hear or inspect.
// A tone name gives the tone's mono samples at 44,100 Hz; a file path gives the player's stereo
// output, after the ten-second limit and resampling.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "tones/tones.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fputs("Usage: render-sound TONE-OR-FILE OUT.wav\nTones:", argc == 3 ? stdout : stderr);
    for (const auto& t : tones::All()) std::fprintf(argc == 3 ? stdout : stderr, " %s", t.Name.c_str());
    std::fputs("\n", argc == 3 ? stdout : stderr);
    return argc == 3 ? 0 : 2;
  }
  std::string what = argv[1], out = argv[2];
  std::vector<float> samples;
  int channels;
  if (auto tone = tones::Find(what)) {
    samples = tones::Render(*tone);
    channels = 1;
  } else {
    auto bytes = audio::Render(cues::Setting{true, "", what, false});
    if (!bytes) {
      std::fprintf(stderr, "render-sound: %s\n", bytes.error().text().c_str());
      return 1;
    }
    samples.resize((*bytes)->size() / sizeof(float));
    std::memcpy(samples.data(), (*bytes)->data(), samples.size() * sizeof(float));
    channels = 2;
  }
  SF_INFO info{};
  info.samplerate = tones::kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "render-sound: %s: %s\n", out.c_str(), sf_strerror(nullptr));
    return 1;
  }
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(f);
  return 0;
}

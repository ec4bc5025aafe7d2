// Whatever bytes a sound file holds, the loader answers with at most ten seconds of sound at the
// output rate, or a sentence, and never crashes. The first byte picks the extension ('o': Ogg).
#include <cstdint>
#include <cstdlib>

#include "audio/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string name = data[0] == 'o' ? "sound.ogg" : "sound.wav";
  auto s = audio::LoadBytes(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), name);
  if (!s) return 0;
  std::vector<std::array<double, 2>> chunk(4096);
  size_t total = 0;
  for (;;) {
    auto [n, more] = (*s)->Fill(chunk);
    total += n;
    if (!more) break;
  }
  // The cut, and what resampling may add at its edge.
  if (total > 10 * audio::kRate + 1024) std::abort();
  return 0;
}

// Rendering the built-in tones, and loading a file that needs resampling.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "audio/audio.h"
#include "tones/tones.h"

namespace {

// The benchmark's argument is an index into tones::All(), and the label puts the tone's name
// beside it in the report.
void RenderTone(benchmark::State& state) {
  const auto& tone = tones::All()[static_cast<size_t>(state.range(0))];
  state.SetLabel(tone.Name);
  for (auto _ : state) benchmark::DoNotOptimize(tones::Render(tone));
}
// Both ends count, so 0 to 14 makes fifteen runs. The list must hold at least that many tones, and
// one added after them is not measured until the 14 is raised.
BENCHMARK(RenderTone)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

void RenderAllFifteen(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& t : tones::All()) benchmark::DoNotOptimize(tones::Render(t));
}
BENCHMARK(RenderAllFifteen)->Unit(benchmark::kMillisecond);

// A 10-second 22,050 Hz Ogg Vorbis file, decoded and resampled to 44,100 Hz.
void LoadOgg22050(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() / "sorvanta-bench.ogg").string();
  // A missing sox also gives a non-zero status, so the run is then reported as skipped with an
  // error.
  if (std::system(("sox -q -n -r 22050 -c 2 " + path + " synth 10 sine 440 2>/dev/null").c_str()) != 0) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(audio::Render(cues::Setting{true, "", path, true}));
  std::filesystem::remove(path);
}
BENCHMARK(LoadOgg22050)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

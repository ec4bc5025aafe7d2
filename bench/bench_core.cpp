// The cost of the controller's per-alert work: adding the alert to a full feed and telling the
// window what changed, and one save of the place (200 rows, written whole and synced to disk).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "feed/feed.h"

namespace {

// The alerts get the ids "0-0" to "499-0", so a caller that goes on adding must start at 500 to
// keep its ids new.
feed::Feed fullFeed() {
  feed::Feed f(500, {});
  for (int i = 0; i < 500; ++i)
    f.AddAlert({std::to_string(i) + "-0", "2026-02-03T14:05:09.123Z", "file_upload",
                "Ann Ashby uploaded qmodem45.zip (1.2 MB) to Utilities", "/files/utilities/qmodem45.zip", ""},
               false, base::now());
  return f;
}

void AddAlertAndTakeChange(benchmark::State& state) {
  // The fill leaves a change of its own behind; it is taken here, before the timed loop, so that
  // the first pass reports just the one alert it adds.
  auto f = fullFeed();
  (void)f.TakeChange();
  int id = 500;
  // Read once, so the loop does not time the clock.
  auto now = base::now();
  for (auto _ : state) {
    f.AddAlert({std::to_string(id++) + "-0", "2026-02-03T14:05:09.123Z", "file_upload",
                "Ann Ashby uploaded qmodem45.zip (1.2 MB) to Utilities", "/files/utilities/qmodem45.zip", ""},
               false, now);
    benchmark::DoNotOptimize(f.TakeChange());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AddAlertAndTakeChange);

void SaveState200Rows(benchmark::State& state) {
  // mkdtemp overwrites the six X's inside this string, so from then on dir holds the name of the
  // directory made.
  std::string dir = (std::filesystem::temp_directory_path() / "sorvanta-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return;
  config::Store store(dir);
  auto f = fullFeed();
  config::State s;
  // "499-0" is the id of the last alert fullFeed adds, so the saved place agrees with the rows
  // below.
  s.Boards = {{"https://bbs.example", "499-0", "Harbour Light", 0, {}}};
  // The rows are copied into the state, which then no longer depends on the feed.
  for (const auto& row : f.Entries(200)) s.Feed.push_back(*row);
  for (auto _ : state) benchmark::DoNotOptimize(store.SaveState(s));
  std::filesystem::remove_all(dir);
}
BENCHMARK(SaveState200Rows)->Unit(benchmark::kMicrosecond);

// The encoding alone, with no store or disk, to set beside SaveState200Rows.
void EncodeState200Rows(benchmark::State& state) {
  auto f = fullFeed();
  config::State s;
  for (const auto& row : f.Entries(200)) s.Feed.push_back(*row);
  for (auto _ : state) benchmark::DoNotOptimize(config::EncodeState(s));
}
BENCHMARK(EncodeState200Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Decode of board messages: messages per second on one core.
#include <benchmark/benchmark.h>

#include "protocol/protocol.h"

namespace {

// A typical alert, about 300 bytes on the wire.
const std::string kAlert =
    R"({"type":"alert","alert":{"id":"18446744-12","time":"2026-02-03T14:05:09.123Z","type":"file_upload",)"
    R"("text":"Ann Ashby uploaded qmodem45.zip (1.2 MB) to Utilities: the classic terminal program for DOS",)"
    R"("link":"/files/utilities/qmodem45.zip","details":{"node":3,"size":1234567,"area":"Utilities","ok":true}}})";

const std::string kPing = R"({"type":"ping","time":"2026-02-03T14:05:09.123Z"})";

// The same constant is decoded on each pass, and DoNotOptimize keeps the compiler from dropping a
// result nobody reads.
void DecodeAlert(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(protocol::Decode(kAlert));
  state.SetItemsProcessed(state.iterations());
  // Passes times the message's length, which adds a bytes-per-second figure to the messages per
  // second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAlert.size()));
}
BENCHMARK(DecodeAlert);

// The short case: a message without a nested alert object, to compare with DecodeAlert.
void DecodeKeepAlive(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(protocol::Decode(kPing));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeKeepAlive);

void CompareIDs(benchmark::State& state) {
  // The two ids agree up to the dash and differ in their last digit, 2 against 1, so the answer
  // depends on the part after the dash.
  for (auto _ : state) benchmark::DoNotOptimize(protocol::CompareIDs("18446744-12", "18446744-11"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CompareIDs);

}  // namespace

BENCHMARK_MAIN();

// A board that drops, restarts, goes silent and repeats itself at random while thousands of
// alerts stream: the handler gets every alert exactly once, in order, and the link never hangs or
// leaves a thread behind. SORVANTA_SOAK_SECONDS sets the length (30 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/timer.h"
#include "client/link.h"
#include "sim.h"
#include "support/events.h"
#include "support/threads.h"

using namespace std::chrono_literals;

namespace {

uint64_t seq(const std::string& id) { return std::strtoull(id.c_str(), nullptr, 10); }

}  // namespace

TEST(Soak, EveryAlertOnceAndInOrderThroughChaos) {
  int seconds = 30;
  if (const char* s = std::getenv("SORVANTA_SOAK_SECONDS")) seconds = std::atoi(s);
  base::OneShot().start(0ns, [] {});  // the timers' thread, shared for the program's life, starts with the first timer
  ASSERT_TRUE(testsupport::firstThreadGone());
  size_t before = testsupport::threads();
  {
    boardsim::Options so;
    so.keep = 10'000'000;  // nothing forgotten, so nothing may be missed
    so.preload = 50;
    so.idle = 200ms;
    boardsim::Server sim(so);

    std::mutex mu;
    std::vector<std::string> got;
    std::atomic<bool> disorder{false};
    client::Options o;
    o.Board = sim.address();
    o.Token = "demo-token";
    o.Recent = 20;
    o.HeartbeatTimeout = 500ms;
    o.DialTimeout = 1s;
    o.LostAfter = 300ms;
    o.MinBackoff = 5ms;
    o.MaxBackoff = 100ms;
    o.StableAfter = 1s;
    o.Handler = [&](const client::Event& e) {
      const auto* a = std::get_if<client::AlertEvent>(&e);
      if (!a) return;
      std::lock_guard l(mu);
      if (!got.empty() && seq(a->Alert.ID) <= seq(got.back())) disorder = true;
      got.push_back(a->Alert.ID);
    };
    testsupport::Link link(o);
    // The history first, before any fault can cut it short. Deadlines here are generous: an
    // instrumented build on a shared machine is many times slower.
    bool history = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; !history && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      std::lock_guard l(mu);
      history = got.size() >= 20;
    }
    ASSERT_TRUE(history) << "the first 20 never came";

    std::mt19937 rng(7);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int actions = 0;
    while (std::chrono::steady_clock::now() < end) {
      switch (rng() % 10) {
        case 0: sim.dropAll(); break;
        case 1: sim.restart(std::chrono::milliseconds(rng() % 300)); break;
        case 2: sim.closeAll(1001, "restarting"); break;
        case 3: sim.update([&](auto& opt) { opt.silentAfter = static_cast<int>(rng() % 50); }); break;
        case 4: sim.update([&](auto& opt) { opt.duplicates = !opt.duplicates; }); break;
        case 5: sim.update([&](auto& opt) { opt.dropAfter = static_cast<int>(rng() % 200) + 1; }); break;
        case 6: sim.update([](auto& opt) { opt.silentAfter = opt.dropAfter = -1; }); break;
        default: sim.flood(static_cast<int>(rng() % 2000)); break;
      }
      sim.addAlerts(static_cast<int>(rng() % 20));
      ++actions;
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
    }
    sim.update([](auto& opt) { opt.silentAfter = opt.dropAfter = -1, opt.duplicates = false; });
    std::string newest = sim.newest();
    // Let the link catch up with a well-behaved board.
    bool caughtUp = false;
    for (auto until = std::chrono::steady_clock::now() + 120s; !caughtUp && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
      std::lock_guard l(mu);
      caughtUp = !got.empty() && got.back() == newest;
    }
    auto stopTook = link.stop();
    EXPECT_LT(stopTook, 5s) << "the stop waits for no backoff or silence limit";
    std::lock_guard l(mu);
    ASSERT_TRUE(caughtUp) << "stuck at " << (got.empty() ? "nothing" : got.back()) << " of " << newest;
    EXPECT_FALSE(disorder);
    // History of the last 20 at the first connection, then every alert after it, each once.
    uint64_t first = seq(got.front());
    EXPECT_EQ(first, 31u);
    EXPECT_EQ(got.size(), seq(newest) - first + 1) << "after " << actions << " faults";
    RecordProperty("alerts", static_cast<int>(got.size()));
    RecordProperty("faults", actions);
    std::printf("soak: %zu alerts, %d faults, %d connections\n", got.size(), actions, sim.connections());
  }
  EXPECT_TRUE(testsupport::eventually([&] { return testsupport::threads() == before; }))
      << testsupport::threads() << " threads, " << before << " before: a thread was left running";
}

// The monitor killed (SIGKILL) at random moments while alerts stream and its place is saved:
// every restart finds a readable state.json whose resume point is an alert the board sent, and
// between them the runs accept every alert the board holds.
#include <signal.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <set>

#include "config/config.h"
#include "sim.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

TEST(Crash, KilledAtAnyMomentLosesNoAlert) {
  boardsim::Options so;
  so.keep = 1'000'000;
  so.preload = 5;
  boardsim::Server sim(so);
  testsupport::TempDir dir;
  config::Store store(dir.path());
  auto cfg = config::Defaults();
  cfg.Board = sim.address();
  cfg.Token = "demo-token";
  ASSERT_TRUE(store.SaveConfig(cfg));

  std::jthread feeder([&](std::stop_token st) {
    while (!st.stop_requested()) {
      sim.addAlerts(5);
      std::this_thread::sleep_for(5ms);
    }
  });

  std::set<std::string> seen;
  auto take = [&](const std::string& id) {
    if (!id.empty()) seen.insert(id);
  };
  std::mt19937 rng(11);
  int kills = 20;
  for (int run = 0; run <= kills; ++run) {
    auto place = store.LoadState();
    ASSERT_TRUE(place.warnings.empty()) << "run " << run << ": " << place.warnings[0];
    if (run > 0) {
      ASSERT_TRUE(protocol::ValidID(place.state.LastID)) << "run " << run << ": " << place.state.LastID;
      EXPECT_LE(protocol::CompareIDs(place.state.LastID, sim.newest()), 0);
    }
    bool last = run == kills;
    if (last) {
      feeder.request_stop();
      feeder.join();
    }
    testsupport::Spawned monitor({SORVANTA_HEADLESS, dir.path(), "20"});
    // The first run asks for the last 20 only; it is given the time to save a place, so that every
    // later run resumes from one.
    auto patience = std::chrono::steady_clock::now() + 60s;
    while (run == 0 && store.LoadState().state.LastID.empty() && std::chrono::steady_clock::now() < patience)
      take(monitor.readLine(100));
    if (last) {
      // The board stands still now: the last run must reach its newest alert, however long a slow
      // build takes to catch up.
      std::string newest = sim.newest();
      while (!seen.count(newest) && std::chrono::steady_clock::now() < patience) take(monitor.readLine(1000));
      break;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 700)(rng));
    while (std::chrono::steady_clock::now() < until)
      take(monitor.readLine(static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count())));
    // Spawned's destructor sends SIGTERM; a kill must not give the program any chance to tidy up.
    monitor.kill(SIGKILL);
    // What it printed before it died was accepted, and may already be behind the saved place.
    for (std::string id = monitor.readLine(10000); !id.empty(); id = monitor.readLine(10000)) take(id);
  }
  // From the first alert accepted on, every alert of the board was accepted.
  uint64_t newest = std::strtoull(sim.newest().c_str(), nullptr, 10);
  uint64_t first = newest;
  for (const auto& id : seen) first = std::min<uint64_t>(first, std::strtoull(id.c_str(), nullptr, 10));
  int missing = 0;
  for (uint64_t n = first; n <= newest; ++n)
    if (!seen.count(std::to_string(n) + "-0")) ++missing;
  EXPECT_EQ(missing, 0) << "of " << newest << " alerts over " << kills << " kills";
  std::printf("crash: %d kills, %llu alerts, %d missing\n", kills, static_cast<unsigned long long>(newest), missing);
}

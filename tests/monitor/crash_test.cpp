// The monitor killed (SIGKILL) at random moments while alerts stream and its place is saved:
// every restart finds a readable state.json whose resume point is an alert the board sent, and
// between them the runs accept every alert the board holds; with the history, it stays whole.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <set>

#include "config/config.h"
#include "history/store.h"
#include "sim.h"
#include "support/eventually.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace {

// Runs the headless monitor of the boards `kills` times, killing each run at a random moment while
// alerts stream (`feed` adds some, every few milliseconds), then once more until it reaches every
// board's newest alert (and `settled` holds); afterKill looks at the settings directory after each
// kill. Gives, by board, every identifier a run printed as accepted.
std::vector<std::set<std::string>> killAndRestart(const std::vector<boardsim::Server*>& sims,
                                                  const testsupport::TempDir& dir, int kills,
                                                  const std::vector<std::string>& extra,
                                                  const std::function<void(int)>& afterKill,
                                                  const std::function<bool()>& settled,
                                                  const std::function<void()>& feed = nullptr) {
  config::Store store(dir.path());
  auto cfg = config::Defaults();
  cfg.Boards.clear();
  for (auto* sim : sims) cfg.Boards.push_back({sim->address(), "demo-token", ""});
  EXPECT_TRUE(store.SaveConfig(cfg));

  std::jthread feeder([&](std::stop_token st) {
    while (!st.stop_requested()) {
      if (feed)
        feed();
      else
        for (auto* sim : sims) sim->addAlerts(5);
      std::this_thread::sleep_for(5ms);
    }
  });

  std::vector<std::set<std::string>> seen(sims.size());
  // "ID" from a monitor of one board, "BOARD ID" from one of several.
  auto take = [&](const std::string& line) {
    if (line.empty()) return;
    auto space = line.find(' ');
    if (space == std::string::npos)
      seen[0].insert(line);
    else
      seen.at(std::stoul(line.substr(0, space))).insert(line.substr(space + 1));
  };
  auto places = [&](const config::State& s) {
    std::vector<std::string> out;
    for (const auto& p : s.Boards) out.push_back(p.LastID);
    return out;
  };
  auto reachedAll = [&] {
    for (size_t i = 0; i < sims.size(); ++i)
      if (!seen[i].count(sims[i]->newest())) return false;
    return true;
  };
  std::mt19937 rng(11);
  for (int run = 0; run <= kills; ++run) {
    auto place = store.LoadState();
    EXPECT_TRUE(place.warnings.empty()) << "run " << run << ": " << place.warnings[0];
    if (run > 0) {
      auto ids = places(place.state);
      EXPECT_EQ(ids.size(), sims.size());
      for (size_t i = 0; i < ids.size() && i < sims.size(); ++i) {
        EXPECT_TRUE(protocol::ValidID(ids[i])) << "run " << run << ", board " << i << ": " << ids[i];
        EXPECT_LE(protocol::CompareIDs(ids[i], sims[i]->newest()), 0);
      }
    }
    bool last = run == kills;
    if (last) {
      feeder.request_stop();
      feeder.join();
    }
    std::vector<std::string> argv = {SORVANTA_HEADLESS, dir.path(), "20"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    testsupport::Spawned monitor(argv);
    // The first run asks for the last 20 only; it is given the time to save a place on every
    // board, so that every later run resumes from one.
    auto patience = std::chrono::steady_clock::now() + 60s;
    auto placed = [&] {
      auto ids = places(store.LoadState().state);
      return ids.size() == sims.size() && std::none_of(ids.begin(), ids.end(), [](const auto& id) { return id.empty(); });
    };
    while (run == 0 && !placed() && std::chrono::steady_clock::now() < patience) take(monitor.readLine(100));
    if (last) {
      // The boards stand still now: the last run must reach their newest alerts, however long a
      // slow build takes to catch up.
      while (!reachedAll() && std::chrono::steady_clock::now() < patience) take(monitor.readLine(1000));
      EXPECT_TRUE(testsupport::eventually(settled));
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
    afterKill(run);
  }
  return seen;
}

// How many of the board's alerts from the first in `ids` to its newest are not in `ids`.
int missingFrom(const boardsim::Server& sim, const std::set<std::string>& ids, const std::set<std::string>& among) {
  uint64_t newest = std::strtoull(sim.newest().c_str(), nullptr, 10);
  uint64_t first = newest;
  for (const auto& id : among) first = std::min<uint64_t>(first, std::strtoull(id.c_str(), nullptr, 10));
  int missing = 0;
  for (uint64_t n = first; n <= newest; ++n)
    if (!ids.count(std::to_string(n) + "-0")) ++missing;
  return missing;
}

}  // namespace

TEST(Crash, KilledAtAnyMomentLosesNoAlert) {
  boardsim::Options so;
  so.keep = 1'000'000;
  so.preload = 5;
  boardsim::Server sim(so);
  testsupport::TempDir dir;
  int kills = 20;
  auto seen = killAndRestart({&sim}, dir, kills, {}, [](int) {}, [] { return true; })[0];
  // From the first alert accepted on, every alert of the board was accepted.
  int missing = missingFrom(sim, seen, seen);
  EXPECT_EQ(missing, 0) << "of " << sim.newest() << " alerts over " << kills << " kills";
  std::printf("crash: %d kills, %s alerts, %d missing\n", kills, sim.newest().c_str(), missing);
}

// With the history: after every kill the database is whole, and at the end it holds every alert a
// run printed as accepted (the place saved never ran ahead of what was written).
namespace {

void historyWholeAfterKills(int kills, const std::function<void(boardsim::Server&)>& feed) {
  boardsim::Options so;
  so.keep = 1'000'000;
  so.preload = 5;
  boardsim::Server sim(so);
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  auto kept = [&] {
    std::set<std::string> out;
    auto db = history::sql::Db::Open(path, false);
    if (!db) return out;
    auto ids = history::sql::Stmt::Prepare(*db, "SELECT id FROM alerts WHERE id IS NOT NULL");
    while (ids && *ids->Step()) out.insert(std::string(ids->Text(0)));
    return out;
  };
  auto seen = killAndRestart(
      {&sim}, dir, kills, {"history"},
      [&](int run) {
        if (!testsupport::exists(path)) return;
        auto db = history::sql::Db::Open(path, false);
        ASSERT_TRUE(db) << db.error().text();
        auto check = history::sql::Stmt::Prepare(*db, "PRAGMA integrity_check");
        ASSERT_TRUE(check);
        ASSERT_TRUE(*check->Step());
        EXPECT_EQ(check->Text(0), "ok") << "after kill " << run;
      },
      // The last run is not killed: its last batch is written before it ends.
      [&] { return kept().count(sim.newest()) == 1; }, feed ? std::function<void()>([&] { feed(sim); }) : nullptr)[0];
  std::set<std::string> written = kept();
  int lost = 0;
  for (const auto& id : seen) lost += !written.count(id);
  EXPECT_EQ(lost, 0) << "accepted but not in the history, of " << seen.size();
  EXPECT_EQ(missingFrom(sim, written, seen), 0);
  std::printf("crash with history: %d kills, %zu alerts accepted, %zu kept\n", kills, seen.size(), written.size());
}

}  // namespace

TEST(Crash, KilledAtAnyMomentTheHistoryStaysWholeAndMissesNothing) { historyWholeAfterKills(15, nullptr); }

// Alerts far past what a row keeps, faster than they can be written: the queue is bounded, and still
// every alert accepted ends in the history.
TEST(Crash, BigAlertsKilledAtAnyMomentStillAllEndInTheHistory) {
  historyWholeAfterKills(6, [](boardsim::Server& sim) {
    sim.addAlert("file_upload", "big " + std::string(100'000, 'x'));
  });
}

// Several boards, one of which drops its connections now and then: after every kill each board
// resumes from its own saved place, and between the runs every alert of every board is taken and
// kept in the history under its board.
TEST(Crash, SeveralBoardsKilledAtAnyMomentLoseNoAlertOfAnyBoard) {
  boardsim::Options so;
  so.keep = 1'000'000;
  so.preload = 5;
  boardsim::Server a(so), b(so), c(so);
  std::vector<boardsim::Server*> sims{&a, &b, &c};
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  auto kept = [&](const boardsim::Server& sim) {
    std::set<std::string> out;
    auto db = history::sql::Db::Open(path, false);
    if (!db) return out;
    auto ids = history::sql::Stmt::Prepare(*db, "SELECT id FROM alerts WHERE id IS NOT NULL AND board = '" + sim.address() + "'");
    while (ids && *ids->Step()) out.insert(std::string(ids->Text(0)));
    return out;
  };
  int kills = 8, fed = 0;
  auto seen = killAndRestart(
      sims, dir, kills, {"history"}, [](int) {},
      [&] { return std::all_of(sims.begin(), sims.end(), [&](auto* s) { return kept(*s).count(s->newest()) == 1; }); },
      [&] {
        for (auto* sim : sims) sim->addAlerts(3);
        if (++fed % 60 == 0) b.dropAll();
      });
  for (size_t i = 0; i < sims.size(); ++i) {
    EXPECT_EQ(missingFrom(*sims[i], seen[i], seen[i]), 0) << "board " << i;
    std::set<std::string> written = kept(*sims[i]);
    for (const auto& id : seen[i]) EXPECT_TRUE(written.count(id)) << "board " << i << ": " << id << " not in the history";
    std::printf("crash of several boards: board %zu, %s alerts, %zu accepted\n", i, sims[i]->newest().c_str(), seen[i].size());
  }
}

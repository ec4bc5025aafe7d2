// The controller following several boards at once: boards in the same process (board-sim), a
// real Store and a real history in a temporary directory, recording window and player.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "history/sqlite.h"
#include "history/store.h"
#include "monitor/controller.h"
#include "sim.h"
#include "support/controller.h"
#include "support/eventually.h"
#include "support/recorders.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using Probe = monitor::ControllerProbe;
using testsupport::Call;
using testsupport::eventually;

namespace {

// The boards, and a monitor of them that can be closed and made again from its files, as a
// restart of the program makes it.
struct Boards {
  std::vector<std::unique_ptr<boardsim::Server>> sims;
  testsupport::TempDir dir;
  config::Store store{dir.path()};
  testsupport::CountingSaver saver{store};
  testsupport::Calls calls;
  testsupport::RecordingUI ui{calls};
  testsupport::RecordingPlayer player{calls};
  std::optional<history::Writer> history;
  std::unique_ptr<monitor::Controller> ctl;
  std::mutex mu;
  std::map<size_t, std::vector<std::string>> accepted;  // by board, over every run

  explicit Boards(size_t n, const std::function<void(config::Config&)>& adjust = {}) {
    std::vector<config::BoardSettings> all;
    for (size_t i = 0; i < n; ++i) {
      boardsim::Options so;
      so.preload = 3;
      so.keep = 100'000;
      so.name = "Board " + std::to_string(i);
      sims.push_back(std::make_unique<boardsim::Server>(so));
      all.push_back({sims.back()->address(), "demo-token", i % 2 ? "" : "b" + std::to_string(i)});
    }
    config::Config c = config::Defaults();
    c.Boards = all;
    if (adjust) adjust(c);
    EXPECT_TRUE(store.SaveConfig(c));
  }
  ~Boards() { stop(); }

  // Made from the files, as a start of the program.
  monitor::Controller& start() {
    auto cfg = store.LoadConfig();
    auto place = store.LoadState();
    EXPECT_TRUE(cfg.warnings.empty() && place.warnings.empty());
    history.emplace(history::Writer::Options{dir / "history.db", 90, 1'000'000, 50ms, {}});
    monitor::Controller::Options o;
    o.Config = cfg.config;
    o.State = place.state;
    o.UserAgent = "sorvanta-monitor/test";
    o.SaveDelay = 100ms;
    o.Client.LostAfter = 30s;
    o.Client.MinBackoff = 30ms;
    o.Client.MaxBackoff = 100ms;
    o.History = &*history;
    ctl = monitor::Controller::New(std::move(o), saver, ui, player);
    monitor::ControllerProbe::OnAcceptedFrom(*ctl, [this](size_t board, const protocol::Alert& a) {
      std::lock_guard l(mu);
      accepted[board].push_back(a.ID);
    });
    ctl->Start();
    return *ctl;
  }
  void stop() {
    if (ctl) ctl->Close();
    ctl.reset();
    history.reset();
  }
  bool seen(size_t board, const std::string& id) {
    std::lock_guard l(mu);
    auto& ids = accepted[board];
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // Until every board's newest alert was taken.
  bool allTaken() {
    return eventually([&] {
      for (size_t i = 0; i < sims.size(); ++i)
        if (!seen(i, sims[i]->newest())) return false;
      return true;
    });
  }
  bool allConnected() {
    return calls.waitFor([&](const auto& cs) {
      std::vector<bool> up(sims.size());
      for (const auto& c : cs)
        if (c.kind == Call::Status) up[c.board] = c.status.State == client::Connected;
      return std::all_of(up.begin(), up.end(), [](bool b) { return b; });
    });
  }
  std::vector<std::string> kept(size_t board) {
    std::vector<std::string> out;
    auto db = history::sql::Db::Open(dir / "history.db", false);
    EXPECT_TRUE(db);
    auto ids = history::sql::Stmt::Prepare(*db, "SELECT id FROM alerts WHERE id IS NOT NULL AND board = '" +
                                                    sims[board]->address() + "' ORDER BY seq");
    while (ids && *ids->Step()) out.emplace_back(ids->Text(0));
    return out;
  }
};

uint64_t number(const std::string& id) { return std::strtoull(id.c_str(), nullptr, 10); }

// Every alert of the board from the first taken to its newest, once and in order.
void expectWhole(const std::vector<std::string>& ids, const std::string& newest, const std::string& what) {
  ASSERT_FALSE(ids.empty()) << what;
  for (size_t i = 1; i < ids.size(); ++i)
    ASSERT_EQ(number(ids[i]), number(ids[i - 1]) + 1) << what << ": " << ids[i - 1] << " then " << ids[i];
  EXPECT_EQ(ids.back(), newest) << what;
}

}  // namespace

// Two and ten boards stream at once; one board goes away and comes back, then the monitor is
// closed and started again from its files while the boards go on. Each board's alerts are taken
// once and in order, kept in the history under that board, and shown in the one feed with it.
TEST(Boards, EveryBoardsAlertsOnceAndInOrderThroughRestarts) {
  for (size_t n : {2u, 10u}) {
    SCOPED_TRACE(std::to_string(n) + " boards");
    Boards b(n);
    b.start();
    ASSERT_TRUE(b.allConnected());
    for (int round = 0; round < 3; ++round)
      for (auto& sim : b.sims) sim->addAlerts(2);
    b.sims[1]->restart(300ms);
    for (auto& sim : b.sims) sim->addAlerts(3);  // the board that went away keeps its own
    ASSERT_TRUE(b.allTaken());
    b.stop();
    for (auto& sim : b.sims) sim->addAlerts(2);  // while the monitor is away
    b.start();
    for (auto& sim : b.sims) sim->addAlerts(2);
    ASSERT_TRUE(b.allTaken());
    b.stop();

    auto feed = b.calls.of(Call::Feed).back().rows;
    for (size_t i = 0; i < n; ++i) {
      std::string newest = b.sims[i]->newest();
      expectWhole(b.accepted[i], newest, "taken from board " + std::to_string(i));
      EXPECT_EQ(number(b.accepted[i].front()), 1u) << "the first run asks for the last 20: all of the three";
      EXPECT_EQ(b.kept(i), b.accepted[i]) << "the history of board " << i;
      std::vector<std::string> shown;
      for (auto it = feed.rbegin(); it != feed.rend(); ++it)
        if ((*it)->Board == b.sims[i]->address() && !(*it)->ID.empty()) shown.push_back((*it)->ID);
      expectWhole(shown, newest, "the feed's rows of board " + std::to_string(i));
    }
    auto place = b.store.LoadState().state;
    ASSERT_EQ(place.Boards.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(place.Boards[i].LastID, b.sims[i]->newest());
    EXPECT_EQ(place.Boards[1].BoardName, "Board 1");
  }
}

// The cues are shared, but each board has its own repeat window: the same sound from two boards
// plays twice, from one board once. Notifications name their board.
TEST(Boards, TheRepeatWindowIsEachBoardsOwnAndNotificationsNameTheBoard) {
  Boards b(2, [](config::Config& c) { c.Cues["web_visit"] = {true, "pop", "", true}; });
  b.start();
  ASSERT_TRUE(b.allConnected());
  ASSERT_TRUE(b.allTaken());
  b.sims[0]->addAlert("web_visit", "Ann", "/u/ann");
  b.sims[0]->addAlert("web_visit", "Bo");
  b.sims[1]->addAlert("web_visit", "Cy", "/u/cy");
  ASSERT_TRUE(b.allTaken());
  ASSERT_TRUE(b.calls.waitFor([](const auto& cs) { return std::count_if(cs.begin(), cs.end(), [](const Call& c) {
                                                      return c.kind == Call::Notify;
                                                    }) == 3; }));
  EXPECT_EQ(b.calls.of(Call::Play).size(), 2u) << "one per board";
  std::map<std::string, Call> notes;
  for (const auto& c : b.calls.of(Call::Notify)) notes.emplace(c.body, c);
  EXPECT_EQ(notes.at("Ann").title, "b0: Web visit");
  EXPECT_EQ(notes.at("Ann").link, "/u/ann");
  EXPECT_EQ(notes.at("Cy").title, b.sims[1]->address() + ": Web visit") << "a board without a name: its address";
  EXPECT_EQ(notes.at("Cy").board, 1u);
  EXPECT_EQ(notes.at("Cy").link, "/u/cy");
}

// The boards changed in the settings: a board that stays keeps its link and its place, one taken
// away stops, a new one starts from nothing.
TEST(Boards, ChangedBoardsKeepTheLinksOfTheBoardsThatStay) {
  Boards b(3);
  auto& ctl = b.start();
  ASSERT_TRUE(b.allConnected());
  ASSERT_TRUE(b.allTaken());
  int before = b.sims[1]->connections();
  auto all = ctl.Config().Boards;
  all[1].Name = "renamed";
  all[2].Token = "wrong";
  auto first = ctl.SetBoards({all[1], all[2]});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, b.sims[1]->address());
  EXPECT_EQ(b.ui.shownSettings().Boards,
            (std::vector<monitor::BoardView>{{b.sims[1]->address(), "renamed"}, {b.sims[2]->address(), "b2"}}));
  std::string id = b.sims[1]->addAlert("web_visit", "still here");
  ASSERT_TRUE(eventually([&] { return b.seen(1, id) || b.seen(0, id); }));
  EXPECT_EQ(b.sims[1]->connections(), before) << "the same link went on";
  EXPECT_TRUE(b.seen(0, id)) << "as the first board now";
  // The board with a wrong token is refused; the one taken away is no longer asked.
  ASSERT_TRUE(b.calls.waitFor([](const auto& cs) {
    return std::any_of(cs.begin(), cs.end(), [](const Call& c) {
      return c.kind == Call::Status && c.board == 1 && c.status.State == client::Stopped;
    });
  }));
  int gone = b.sims[0]->connections();
  b.sims[0]->addAlert("web_visit", "unheard");

  // The settings window's "Save and connect" gives the first board's address and token only: the
  // other boards and the first one's name stay.
  config::Config form;
  form.Boards = {{b.sims[1]->address() + "/", "demo-token", ""}};
  ASSERT_TRUE(Probe::Apply(ctl, form));
  b.stop();
  EXPECT_EQ(b.sims[0]->connections(), gone);
  auto cfg = b.store.LoadConfig().config;
  EXPECT_EQ(cfg.Boards, (std::vector<config::BoardSettings>{{b.sims[1]->address(), "demo-token", "renamed"},
                                                                 {b.sims[2]->address(), "wrong", "b2"}}));
  EXPECT_EQ(b.sims[1]->connections(), before) << "nothing changed for the first board";
  auto place = b.store.LoadState().state;
  ASSERT_EQ(place.Boards.size(), 2u);
  EXPECT_EQ(place.Boards[0].Board, b.sims[1]->address());
  EXPECT_EQ(place.Boards[0].LastID, id);
  EXPECT_EQ(place.Boards[1].Board, b.sims[2]->address());
  EXPECT_EQ(place.Boards[1].LastID, b.sims[2]->newest()) << "its place kept through the token's change";
}

// A note of no board (a settings file moved aside, say) is kept in the history with none, and a
// board's own note with that board; a search narrowed to a board shows its notes and those of none.
TEST(Boards, ANoteOfNoBoardIsKeptWithNone) {
  Boards b(2);
  b.start();
  ASSERT_TRUE(b.allConnected());
  ASSERT_TRUE(b.allTaken());
  b.stop();
  b.sims[1]->addAlerts(2);  // while the monitor is away
  b.start().Note("config.json could not be read");
  ASSERT_TRUE(b.calls.waitNote("Caught up: 2 alerts while away"));
  b.stop();

  auto s = history::Store::Open(b.dir / "history.db");
  ASSERT_TRUE(s);
  auto notes = [&](const std::string& board) {
    history::Query q;
    q.Kind = "monitor";
    q.Board = board;
    std::map<std::string, std::string> boardOf;
    auto rows = s->Search(q, 0, 100);
    EXPECT_TRUE(rows);
    for (const auto& r : rows ? *rows : std::vector<history::Record>{}) boardOf[r.Text] = r.Board;
    return boardOf;
  };
  auto all = notes("");
  EXPECT_EQ(all.at("config.json could not be read"), "");
  EXPECT_EQ(all.at("Caught up: 2 alerts while away"), b.sims[1]->address());
  EXPECT_TRUE(notes(b.sims[1]->address()).contains("config.json could not be read"));
  EXPECT_TRUE(notes(b.sims[1]->address()).contains("Caught up: 2 alerts while away"));
  EXPECT_TRUE(notes(b.sims[0]->address()).contains("config.json could not be read"));
  EXPECT_FALSE(notes(b.sims[0]->address()).contains("Caught up: 2 alerts while away"));
}

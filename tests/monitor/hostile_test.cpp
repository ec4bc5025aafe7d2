// Boards that misbehave on purpose, each with what the monitor must still do: show their words as
// words, keep its memory and its log small, quit at once, and go on hearing the board.
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "history/store.h"
#include "history/writer.h"
#include "monitor/controller.h"
#include "sim.h"
#include "support/controller.h"
#include "support/eventually.h"
#include "support/recorders.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using testsupport::Call;

using testsupport::eventually;

namespace {

struct Monitor {
  testsupport::TempDir dir;
  config::Store store{dir.path()};
  testsupport::CountingSaver saver{store};
  testsupport::Calls calls;
  testsupport::RecordingUI ui{calls};
  testsupport::RecordingPlayer player{calls};
  std::mutex mu;
  std::vector<std::string> logs;
  std::atomic<size_t> accepted{0};
  std::unique_ptr<monitor::Controller> ctl;

  void start(const std::string& board, config::State place, history::Writer* history = nullptr,
             std::chrono::nanoseconds historyFinish = monitor::Controller::Options{}.HistoryFinish) {
    monitor::Controller::Options o;
    o.Config = config::Defaults();
    o.Config.Boards = {{board, "demo-token", ""}};
    // The place given is the board's own.
    if (place.Boards.empty()) place.Boards.emplace_back();
    place.Boards.front().Board = board;
    o.State = place;
    o.SaveDelay = 100ms;
    o.Client.HeartbeatTimeout = 5s;
    o.Client.DialTimeout = 20s;  // far longer than any case may take to be told
    o.Client.MinBackoff = 30ms;
    o.Client.MaxBackoff = 100ms;
    o.Log = [this](const std::string& line) {
      std::lock_guard l(mu);
      logs.push_back(line);
    };
    o.History = history;
    o.HistoryFinish = historyFinish;
    ctl = monitor::Controller::New(std::move(o), saver, ui, player);
    monitor::ControllerProbe::OnAccepted(*ctl, [this](const protocol::Alert&) { ++accepted; });
    ctl->Start();
  }
  std::vector<std::string> logLines() {
    std::lock_guard l(mu);
    return logs;
  }
  std::optional<client::Status> firstFailure() {
    std::optional<client::Status> found;
    calls.waitFor([&](const auto& cs) {
      for (const auto& c : cs)
        if (c.kind == Call::Status && !c.status.Reason.empty()) {
          found = c.status;
          return true;
        }
      return false;
    });
    return found;
  }
};

}  // namespace

TEST(HostileBoard, EachKeepsTheMonitorWhole) {
  const std::string lowered =
      "The board's alert numbers went back, as after a restore from backup; following its newest alerts from here";
  struct Case {
    std::string name;
    std::function<void(boardsim::Options&)> board;
    std::string place;  // the saved resume point
    std::function<void(Monitor&, boardsim::Server&)> check;
  } cases[] = {
      {"markup in a page-long name",
       [](auto& o) { o.name = R"(<img src="/dev/zero">)" + std::string(100'000, 'n'); }, "",
       [](Monitor& m, boardsim::Server&) {
         ASSERT_TRUE(m.calls.waitState(client::Connected));
         auto st = m.calls.of(Call::Status);
         auto connected = std::find_if(st.begin(), st.end(), [](auto& c) { return c.status.State == client::Connected; });
         EXPECT_TRUE(connected->status.Board.starts_with(R"(<img src="/dev/zero">nnn)"));
         EXPECT_LE(connected->status.Board.size(), 200u);
       }},
      {"a 502 held open",
       [](auto& o) { o.refuseStatus = 502, o.refuseBody = "<html>Bad Gateway</html>", o.holdOpen = true; }, "",
       [](Monitor& m, boardsim::Server&) {
         auto f = m.firstFailure();
         ASSERT_TRUE(f);
         EXPECT_EQ(f->Reason, "The board answered 502 instead of opening the stream") << "the status decides";
       }},
      {"a 401 held open",
       [](auto& o) {
         o.refuseStatus = 401, o.holdOpen = true;
         o.refuseBody = R"({"error":"invalid_token","message":"<a href=\"x\">revoked</a>"})" + std::string(2000, ' ');
       },
       "",
       [](Monitor& m, boardsim::Server& sim) {
         ASSERT_TRUE(m.calls.waitState(client::Stopped)) << "a refused token stops the link, held open or not";
         EXPECT_EQ(sim.connections(), 1);
       }},
      {"an endless replay of 100 KB alerts", [](auto& o) { o.endlessReplay = 100 * 1024; }, "",
       [](Monitor& m, boardsim::Server&) {
         ASSERT_TRUE(eventually([&] { return m.accepted >= 300; }));
         EXPECT_EQ(m.calls.countState(client::Connected), 1u);
         EXPECT_TRUE(m.calls.of(Call::Notify).empty()) << "nothing is announced before the catch-up";
       }},
      {"an error flood with a terminal's escape codes", [](auto& o) { o.errorFlood = 64 * 1024; }, "",
       [](Monitor& m, boardsim::Server&) {
         ASSERT_TRUE(eventually([&] { return !m.logLines().empty(); }));
         std::this_thread::sleep_for(300ms);  // many more of the same
         auto logs = m.logLines();
         ASSERT_EQ(logs.size(), 1u) << "one line, however often the board repeats itself";
         EXPECT_TRUE(logs[0].starts_with(R"(The board said: \x1b]0;owned\a\x1b[2J\r\nforged line eee)")) << logs[0];
         EXPECT_TRUE(logs[0].ends_with("\u2026 (busy)")) << logs[0];
       }},
      {"a board that ignores the close", [](auto& o) { o.ignoreClose = true, o.preload = 3; }, "",
       [](Monitor& m, boardsim::Server& sim) {
         ASSERT_TRUE(m.calls.waitState(client::Connected));
         ASSERT_TRUE(eventually([&] { return !sim.seen().empty() && !sim.seen()[0].resumes.empty(); }));
       }},
      {"numbers that went back: a restore from backup", [](auto& o) { o.preload = 9; }, "",
       [&](Monitor& m, boardsim::Server& sim) {
         ASSERT_TRUE(eventually([&] { return m.accepted >= 9; }));
         ASSERT_TRUE(eventually([&] { return testsupport::placeOf(m.store.LoadState().state).LastID == "9-0"; }));
         sim.restore(4);  // back to 4-0, and the board restarts
         sim.closeAll(1001, "restored");
         ASSERT_TRUE(m.calls.waitNote(lowered));
         std::string id = sim.addAlert("new_user", "after the restore");
         ASSERT_TRUE(m.calls.waitFor([](const auto& c) { return c.back().kind == Call::Notify; }));
         EXPECT_EQ(m.calls.of(Call::Notify).back().body, "after the restore");
         EXPECT_TRUE(eventually([&] { return testsupport::placeOf(m.store.LoadState().state).LastID == id; }));
       }},
      {"kinds listed twice, without a type, or as the monitor's own",
       [](auto& o) {
         o.kinds = R"([{"type":"web_visit","label":"Web visit","hint":"a"},{"type":"web_visit","label":"Again","hint":"b"},
                      {"type":"","label":"blank","hint":""},{"label":"none","hint":""},
                      {"type":"contact_lost","label":"<b>mine</b>","hint":""}])";
       },
       "",
       [](Monitor& m, boardsim::Server&) {
         ASSERT_TRUE(m.calls.waitFor([](const auto& cs) {
           return std::count_if(cs.begin(), cs.end(), [](auto& c) { return c.kind == Call::Types; }) >= 2;
         }));
         auto types = m.calls.of(Call::Types).back().types;
         std::vector<protocol::AlertType> want = {{"web_visit", "Web visit", "a"}};
         want.insert(want.end(), monitor::monitorTypes().begin(), monitor::monitorTypes().end());
         EXPECT_EQ(types, want);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boardsim::Options so;
    c.board(so);
    boardsim::Server sim(so);
    Monitor m;
    config::State place;
    place.Boards = {{"", c.place, "", 0, {}}};
    m.start(sim.address(), place);
    c.check(m, sim);
    auto before = std::chrono::steady_clock::now();
    m.ctl->Close();
    // The close has its second; the margin is for a slow, instrumented build, not for the board.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "quitting waited for the board";
    for (const auto& line : m.logLines()) {
      EXPECT_LE(line.size(), 700u);
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
          << line;
    }
  }
}

namespace {

// Texts of the alerts in the newest feed the window was given.
std::vector<std::string> feedTexts(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  auto last = std::find_if(calls.rbegin(), calls.rend(), [](const Call& c) { return c.kind == Call::Feed; });
  if (last == calls.rend()) return out;
  for (const auto& r : last->rows)
    if (!r->ID.empty()) out.push_back(r->Text);
  return out;
}

std::vector<std::pair<std::string, std::string>> historyRows(const std::string& path, const history::Query& q = {}) {
  std::vector<std::pair<std::string, std::string>> out;
  auto s = history::Store::OpenExisting(path);
  EXPECT_TRUE(s) << s.error().text();
  if (!s) return out;
  auto rows = s->Search(q, 0, 1000);
  EXPECT_TRUE(rows);
  if (rows)
    for (const auto& r : *rows)
      if (!r.ID.empty()) out.emplace_back(r.ID, r.Text);
  return out;
}

}  // namespace

TEST(HostileBoard, AfterARestoreOrOnAnotherBoardTheSameNumbersAreOtherAlertsInTheFeedAndTheHistory) {
  boardsim::Options so;
  so.preload = 9;
  boardsim::Server sim(so);
  Monitor m;
  std::string path = m.dir / "history.db";
  history::Writer writer({path, 90, 1'000'000, 0ms, {}});
  m.start(sim.address(), {}, &writer);
  ASSERT_TRUE(eventually([&] { return m.accepted >= 9; }));
  sim.restore(4);
  sim.closeAll(1001, "restored");
  ASSERT_TRUE(m.calls.waitNote(
      "The board's alert numbers went back, as after a restore from backup; following its newest alerts from here"));
  for (int i = 1; i <= 5; ++i) sim.addAlert("new_user", "after the restore " + std::to_string(i));
  ASSERT_TRUE(eventually([&] { return m.accepted >= 14; }));
  ASSERT_TRUE(m.calls.waitFor([&](const auto& calls) {
    auto texts = feedTexts(calls);
    return std::count_if(texts.begin(), texts.end(), [](auto& t) { return t.starts_with("after the restore"); }) == 5;
  })) << "new alerts with numbers the feed still holds are shown";
  ASSERT_TRUE(eventually([&] { return testsupport::placeOf(m.store.LoadState().state).Timeline == 1; }));

  // Another board with the same numbers.
  boardsim::Options other;
  other.preload = 3;
  boardsim::Server sim2(other);
  auto cfg = m.ctl->Config();
  cfg.Boards[0].Board = sim2.address();
  ASSERT_TRUE(monitor::ControllerProbe::Apply(*m.ctl, cfg));
  ASSERT_TRUE(eventually([&] { return m.accepted >= 17; }));
  m.ctl->Close();

  auto all = historyRows(path);
  EXPECT_EQ(all.size(), 17u) << "nine before the restore, five after, three of the other board";
  history::Query second;
  second.Board = *protocol::NormaliseBoard(sim2.address());
  EXPECT_EQ(historyRows(path, second).size(), 3u);
  history::Query first;
  first.Board = *protocol::NormaliseBoard(sim.address());
  first.Words = "after restore";
  EXPECT_EQ(historyRows(path, first).size(), 5u);
}

// A quit amid an endless replay of 100 KB alerts, then a start against a normal board at the same
// address that holds those numbers: every alert the board holds ends in the history, once. What
// the quit could not write stayed out of the saved place, so the second run asks for it again.
TEST(HostileBoard, AQuitAmidAnEndlessReplayOfBigAlertsThenANormalBoardLosesNothing) {
  Monitor first;
  std::string path = first.dir / "history.db";
  uint16_t port = 0;
  size_t accepted = 0;
  {
    boardsim::Options so;
    so.endlessReplay = 100 * 1024;
    boardsim::Server sim(so);
    port = sim.port();
    history::Writer::Options wo;
    wo.Path = path;
    history::Writer writer(wo);
    // No time at all for the history at the quit: whatever waits to be written is given up.
    first.start(sim.address(), {}, &writer, {});
    ASSERT_TRUE(eventually([&] { return first.accepted >= 500; }));
    // Some of it written, so that there is a place to hold back to (a first run given no time at
    // all has none, and starts again from the board's recent alerts), and more still coming.
    writer.Flush();
    const size_t written = first.accepted;
    ASSERT_TRUE(eventually([&] { return first.accepted >= written + 200; }));
    first.ctl->Close();
    accepted = first.accepted;
  }
  auto place = first.store.LoadState().state;
  const std::string resumed = testsupport::placeOf(place).LastID;
  ASSERT_TRUE(protocol::ValidID(resumed)) << resumed;
  // The replay sent what was accepted and what was still on its way: the socket's buffers hold a
  // few dozen alerts of this size, far below the margin.
  int held = static_cast<int>(accepted) + 500;
  boardsim::Options normal;
  normal.port = port;
  normal.preload = held;
  normal.keep = static_cast<size_t>(held);
  boardsim::Server sim(normal);
  Monitor second;
  history::Writer::Options wo;
  wo.Path = path;
  history::Writer writer(wo);
  second.start(sim.address(), place, &writer);
  auto counts = [&] {
    std::array<int64_t, 4> out{};
    auto db = history::sql::Db::Open(path, false);
    if (!db) return out;
    auto s = history::sql::Stmt::Prepare(
        *db, "SELECT count(*), count(DISTINCT major), min(major), max(major) FROM alerts WHERE major IS NOT NULL");
    if (s && *s->Step())
      for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = s->Int(i);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return testsupport::placeOf(second.store.LoadState().state).LastID == sim.newest(); }));
  second.ctl->Close();
  EXPECT_EQ(counts(), (std::array<int64_t, 4>{held, held, 1, held}))
      << "every alert the board holds, each once (" << accepted << " accepted from the replay, resumed after "
      << resumed << ")";
}

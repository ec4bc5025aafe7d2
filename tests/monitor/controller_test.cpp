// The controller against a real board (board-sim), a real Store in a temporary directory, and
// recording window and player.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "monitor/controller.h"
#include "sim.h"
#include "support/controller.h"
#include "support/eventually.h"
#include "support/language.h"
#include "support/recorders.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using Probe = monitor::ControllerProbe;
using testsupport::Call;

using testsupport::eventually;

namespace {

struct Rig {
  testsupport::TempDir dir;
  config::Store store;
  testsupport::CountingSaver saver;
  testsupport::Calls calls;
  testsupport::RecordingUI ui{calls};
  testsupport::RecordingPlayer player{calls};
  std::mutex logMu;
  std::vector<std::string> logs;
  std::unique_ptr<monitor::Controller> ctl;

  // The settings directory: a temporary one of its own, or the one given.
  explicit Rig(const std::string& settingsDir = "")
      : store(settingsDir.empty() ? dir.path() : settingsDir), saver(store) {}

  // `adjust` changes the options this rig sets, before the controller is made.
  monitor::Controller& make(config::Config cfg, config::State state = {},
                            std::chrono::milliseconds saveDelay = 200ms,
                            const std::function<void(monitor::Controller::Options&)>& adjust = {}) {
    monitor::Controller::Options o;
    o.Config = std::move(cfg);
    o.State = std::move(state);
    o.UserAgent = "sorvanta-monitor/test";
    o.SaveDelay = saveDelay;
    o.Client.HeartbeatTimeout = 2s;
    // A test that needs a loss declared shortens this itself; with a short limit here, a slow first
    // connection would be declared lost, with notes and notifications no test expects.
    o.Client.LostAfter = 30s;
    o.Client.MinBackoff = 30ms;
    o.Client.MaxBackoff = 100ms;
    o.Client.DialTimeout = 2s;
    o.Log = [this](const std::string& line) {
      std::lock_guard l(logMu);
      logs.push_back(line);
    };
    if (adjust) adjust(o);
    ctl = monitor::Controller::New(std::move(o), saver, ui, player);
    return *ctl;
  }
  static config::Config settings(const std::string& board, const std::string& token = "demo-token") {
    config::Config c = config::Defaults();
    c.Boards = {{board, token, ""}};
    return c;
  }
  config::State saved() { return store.LoadState().state; }
  std::vector<std::string> logLines() {
    std::lock_guard l(logMu);
    return logs;
  }
  // Waits until state.json holds the given resume point.
  bool waitSaved(const std::string& lastID) { return eventually([&] { return testsupport::placeOf(saved()).LastID == lastID; }); }
};

// Waits until the link's catch-up has reached the window: the refresh after a hello's kinds.
bool caughtUp(Rig& r) {
  return r.calls.waitFor([](const auto& calls) {
    for (size_t i = 2; i < calls.size(); ++i)
      if (calls[i].kind == Call::Types)
        for (size_t j = i + 1; j < calls.size(); ++j)
          if (calls[j].kind == Call::Feed) return true;
    return false;
  });
}

// The resume request of the board's n-th connection, once it has come.
std::string resume(const boardsim::Server& sim, size_t n) {
  std::string first;
  eventually([&] {
    auto seen = sim.seen();
    if (seen.size() > n && !seen[n].resumes.empty()) first = seen[n].resumes[0];
    return !first.empty();
  });
  return first;
}

std::vector<std::string> notes(const feed::Rows& rows) {
  std::vector<std::string> out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if ((*it)->Type == "monitor") out.push_back((*it)->Text);
  return out;
}

}  // namespace

TEST(Controller, FirstConnectionShowsHistoryQuietlyThenAnnouncesLiveAlerts) {
  boardsim::Options so;
  so.preload = 30;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) {
    return !c.empty() && c.back().kind == Call::Feed && c.back().rows.size() == 20;
  }));
  auto calls = r.calls.all();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Call::Feed);
  EXPECT_TRUE(calls[0].rows.empty());
  EXPECT_EQ(calls[1].kind, Call::Types);
  EXPECT_EQ(calls[1].types.size(), 13u);
  EXPECT_EQ(r.calls.of(Call::Notify).size(), 0u) << "history is shown, never announced";
  EXPECT_EQ(r.calls.of(Call::Play).size(), 0u);
  for (const auto& row : calls.back().rows) EXPECT_FALSE(row->Missed);

  std::string id = sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return c.back().kind == Call::Notify; }));
  auto n = r.calls.of(Call::Notify);
  EXPECT_EQ(n.back().title, "New user");
  EXPECT_EQ(n.back().body, "New user: Dara Ellis (dara)");
  EXPECT_EQ(r.calls.of(Call::Play).back().sound.Tone, "fanfare");
  EXPECT_EQ(r.calls.of(Call::Feed).back().rows.front()->ID, id);
  EXPECT_EQ(Probe::Label(ctl, "terminal_drop"), "Dropped carrier");
  EXPECT_EQ(Probe::Label(ctl, "mystery"), "mystery");

  ASSERT_TRUE(r.waitSaved(id));
  auto s = r.saved();
  ASSERT_EQ(s.Boards.size(), 1u);
  EXPECT_EQ(s.Boards[0].Board, sim.address());
  EXPECT_EQ(s.Boards[0].BoardName, "Harbour Light");
  EXPECT_EQ(s.Boards[0].Types.size(), 10u);
  EXPECT_EQ(s.Feed.size(), 21u);
  EXPECT_EQ(s.Feed.front().Link, "/users/dara");
  ctl.Close();
}

TEST(Controller, LosingAndRegainingContactNotesAnnouncesAndCatchesUp) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()), {}, 200ms, [](auto& o) { o.Client.LostAfter = 300ms; });
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) {
    return c.back().kind == Call::Feed && c.back().rows.size() - notes(c.back().rows).size() == 2;
  }));
  // A slow first connection may have been declared lost already: only what follows counts.
  const size_t notesBefore = notes(r.calls.of(Call::Feed).back().rows).size();
  const size_t notifiedBefore = r.calls.of(Call::Notify).size();
  const size_t lostBefore = testsupport::Calls::countState(r.calls.all(), client::Lost);

  sim.update([](auto& o) { o.refuseStatus = 503; });
  sim.dropAll();
  ASSERT_TRUE(r.calls.waitFor([&](const auto& c) { return testsupport::Calls::countState(c, client::Lost) >= lostBefore + 2; }));
  sim.addAlerts(3);
  size_t typesBefore = r.calls.of(Call::Types).size();
  sim.update([](auto& o) { o.refuseStatus = 0; });
  ASSERT_TRUE(r.calls.waitNote("Caught up: 3 alerts while away"));
  ctl.Close();

  auto feedCalls = r.calls.of(Call::Feed);
  auto rows = feedCalls.back().rows;
  auto n = notes(rows);
  n.erase(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(notesBefore));
  ASSERT_EQ(n.size(), 3u);
  // The reason of the status that declared the loss: the latest failure by then.
  EXPECT_EQ(n[0], "Lost contact: The board answered 503 instead of opening the stream");
  EXPECT_EQ(n[1], "Back in contact");
  EXPECT_EQ(n[2], "Caught up: 3 alerts while away");
  int missed = 0;
  for (const auto& row : rows) missed += row->Missed;
  EXPECT_EQ(missed, 3);
  // Every status refreshes the feed; the replayed alerts do not, one by one.
  auto all = r.calls.all();
  size_t sinceHello = 0, seenTypes = 0;
  for (const auto& c : all) {
    if (c.kind == Call::Types && ++seenTypes > typesBefore) sinceHello = 0;
    else if (c.kind == Call::Feed) ++sinceHello;
  }
  EXPECT_EQ(sinceHello, 1u) << "one refresh for the whole catch-up";

  auto notify = r.calls.of(Call::Notify);
  notify.erase(notify.begin(), notify.begin() + static_cast<std::ptrdiff_t>(notifiedBefore));
  ASSERT_EQ(notify.size(), 3u);
  EXPECT_EQ(notify[0].title, "Lost contact with Harbour Light");
  EXPECT_EQ(notify[0].body, "The board answered 503 instead of opening the stream");
  EXPECT_EQ(notify[1].title, "Back in contact with Harbour Light");
  EXPECT_EQ(notify[2].title, "3 alerts while away");
}

// A board that answers the upgrade and then says nothing, not even its hello: the loss says why,
// in the notification as in the feed.
TEST(Controller, ABoardSilentAfterTheUpgradeIsLostWithTheReason) {
  boardsim::Options so;
  so.silentAfter = 0;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()), {}, 200ms, [](auto& o) {
    o.Client.LostAfter = 1s;
    o.Client.HeartbeatTimeout = 60s;  // the hello is still awaited when the limit passes
  });
  ctl.Start();
  ASSERT_TRUE(r.calls.waitNote("Lost contact: No answer from the board within 1s"));
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) {
    return std::ranges::any_of(c, [](const Call& x) { return x.kind == Call::Notify; });
  }));
  auto n = r.calls.of(Call::Notify);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Lost contact with the board");
  EXPECT_EQ(n[0].body, "No answer from the board within 1s");
  ctl.Close();
}

TEST(Controller, ADuplicateStillMovesTheResumePointAndSavesOnce) {
  boardsim::Options so;
  so.preload = 4;
  boardsim::Server sim(so);
  Rig r;
  config::State place;
  place.Boards = {{sim.address(), "4-0", "", 0, {}}};
  place.Feed = {feed::Entry{"5-0", base::now(), "notice", "seen before", "", false}};
  auto& ctl = r.make(Rig::settings(sim.address()), place, 400ms);
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  ASSERT_TRUE(caughtUp(r));
  ASSERT_TRUE(eventually([&] { return r.saver.stateSaves > 0; })) << "the hello's save";
  size_t feeds = r.calls.of(Call::Feed).size();
  EXPECT_EQ(sim.addAlert("notice", "the same identifier again"), "5-0");
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return c.back().kind == Call::Notify; }));
  EXPECT_EQ(r.calls.of(Call::Feed).size(), feeds) << "the feed refused it: no refresh";
  ASSERT_TRUE(r.waitSaved("5-0"));

  // A burst: one save, SaveDelay after its first change.
  int before = r.saver.stateSaves;
  for (int i = 0; i < 5; ++i) sim.addAlert("web_visit", "burst " + std::to_string(i));
  ASSERT_TRUE(r.waitSaved("10-0"));
  EXPECT_EQ(r.saver.stateSaves - before, 1);
  ctl.Close();
}

TEST(Controller, CloseSavesAtOnceAndAFailedSaveIsLogged) {
  boardsim::Options so;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()), {}, 10s);
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  ASSERT_TRUE(caughtUp(r));
  std::string id = sim.addAlert("notice", "just before closing");
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return c.back().kind == Call::Notify; }));
  int before = r.saver.stateSaves;
  ctl.Close();
  EXPECT_EQ(r.saver.stateSaves - before, 1);
  EXPECT_EQ(testsupport::placeOf(r.saved()).LastID, id);
  EXPECT_EQ(sim.seen().back().closes.at(0).second, "monitor closing");

  Rig f;
  auto& failing = f.make(Rig::settings(""));
  f.saver.failing = true;
  failing.Close();
  ASSERT_EQ(f.logLines().size(), 1u);
  EXPECT_EQ(f.logLines()[0], "Could not save the monitor's place: disk full");
}

TEST(Controller, NewKeepsThePlaceOnlyForTheSameBoard) {
  config::State place;
  place.Boards = {{"http://bbs.example", "9-9", "Harbour Light", 0, {{"odd_kind", "Odd kind", "h"}}}};
  place.Feed = {feed::Entry{"9-9", base::now(), "odd_kind", "x", "", false}};
  struct Case {
    std::string board;
    bool keeps;
    std::string savedBoard;
  } cases[] = {
      {"HTTP://BBS.Example/", true, "http://bbs.example"},
      {"https://bbs.example", false, "https://bbs.example"},
      {"", false, ""},
      {"ftp://bbs.example", false, ""},
  };
  for (const auto& c : cases) {
    Rig r;
    auto& ctl = r.make(Rig::settings(c.board), place);
    EXPECT_EQ(Probe::Board(ctl), c.savedBoard) << c.board;
    EXPECT_EQ(ctl.Types().size(), c.keeps ? 4u : 13u) << c.board;
    EXPECT_EQ(Probe::Label(ctl, "odd_kind"), c.keeps ? "Odd kind" : "odd_kind");
    ctl.Close();
    auto s = r.saved();
    ASSERT_EQ(s.Boards.size(), 1u);
    EXPECT_EQ(s.Boards[0].Board, c.savedBoard);
    EXPECT_EQ(s.Boards[0].LastID, c.keeps ? "9-9" : "") << c.board;
    EXPECT_EQ(s.Feed.size(), c.keeps ? 1u : 0u) << c.board;
  }
}

TEST(Controller, ApplyReconnectsOnlyWhenItMust) {
  boardsim::Options so;
  so.preload = 3;
  boardsim::Server sim(so);
  Rig r;
  // As a hand-edited file may hold it: not in the normalised form.
  auto& ctl = r.make(Rig::settings(sim.address() + "/"));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return c.back().kind == Call::Feed && c.back().rows.size() == 3; }));
  ASSERT_TRUE(r.waitSaved("3-0"));

  // Blank: refused, nothing saved.
  auto cfg = ctl.Config();
  cfg.Boards[0].Board = "   ";
  EXPECT_EQ(Probe::Apply(ctl, cfg).error().text(), "no board address");
  EXPECT_EQ(r.saver.configSaves, 0);

  // The same board, unnormalised before: one reconnection, the place kept.
  EXPECT_EQ(r.ui.shownSettings().Board, sim.address()) << "the window is told the normalised address";
  cfg = ctl.Config();
  EXPECT_EQ(Probe::Apply(ctl, cfg).value_or(""), sim.address());
  EXPECT_EQ(ctl.Config().Boards[0].Board, sim.address());
  ASSERT_TRUE(r.calls.waitFor([&](const auto&) { return sim.connections() == 2; }));
  ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return testsupport::Calls::countState(c, client::Connected) >= 2; }));
  EXPECT_EQ(resume(sim, 1), R"({"type":"resume","after":"3-0"})");

  // The same again while connected: saved, no reconnection.
  ASSERT_TRUE(Probe::Apply(ctl, ctl.Config()));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sim.connections(), 2);
  EXPECT_EQ(r.store.LoadConfig().config.Boards[0].Board, sim.address());

  // A new token on the same board: reconnects, resumes where it was. The form's snapshot was taken
  // before a mute: Apply takes only the board and the token from it, and the mute stays.
  sim.update([](auto& o) { o.token = "new-token"; });
  cfg = ctl.Config();
  cfg.Boards[0].Token = "new-token";
  ctl.SetMuted(true);
  ASSERT_TRUE(Probe::Apply(ctl, cfg));
  EXPECT_TRUE(ctl.Muted());
  EXPECT_TRUE(r.store.LoadConfig().config.Muted);
  EXPECT_EQ(r.store.LoadConfig().config.Boards[0].Token, "new-token");
  ASSERT_TRUE(r.calls.waitFor([&](const auto& c) {
    return sim.connections() == 3 && testsupport::Calls::countState(c, client::Connected) >= 3;
  }));
  EXPECT_EQ(sim.seen()[2].authorization, "Bearer new-token");
  EXPECT_EQ(resume(sim, 2), R"({"type":"resume","after":"3-0"})");
  EXPECT_TRUE(r.calls.of(Call::Status).back().muted);

  // A failing save changes nothing at all.
  r.saver.failing = true;
  cfg = ctl.Config();
  cfg.Boards[0].Token = "ignored";
  auto err = Probe::Apply(ctl, cfg);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "could not save the settings: disk full");
  EXPECT_EQ(err.error().english(), "could not save the settings: disk full");
  {
    testsupport::InLanguage de("de");  // the settings window shows it in the sysop's language
    EXPECT_EQ(Probe::Apply(ctl, cfg).error().text(), "die Einstellungen konnten nicht gespeichert werden: disk full");
  }
  EXPECT_EQ(ctl.Config().Boards[0].Token, "new-token");
  r.saver.failing = false;

  // A new board: an empty place, the built-in kinds, history asked for afresh.
  boardsim::Options other;
  other.preload = 1;
  other.token = "new-token";
  boardsim::Server second(other);
  cfg = ctl.Config();
  cfg.Boards[0].Board = second.address();
  size_t feeds = r.calls.of(Call::Feed).size();
  ASSERT_TRUE(Probe::Apply(ctl, cfg));
  // The old link's last refreshes may still come in before it is stopped: the emptied feed is
  // among what the window was handed by the time Apply returns.
  auto after = r.calls.of(Call::Feed);
  EXPECT_TRUE(std::any_of(after.begin() + static_cast<std::ptrdiff_t>(feeds), after.end(),
                          [](const auto& c) { return c.rows.empty(); }))
      << "the window's feed is emptied";
  EXPECT_EQ(resume(second, 0), R"({"type":"resume","recent":20})");
  EXPECT_EQ(r.calls.of(Call::Types).back().types.size(), 10u + 3u);
  EXPECT_TRUE(r.waitSaved("1-0"));
  EXPECT_EQ(testsupport::placeOf(r.saved()).Board, second.address());
  EXPECT_EQ(r.ui.shownSettings().Board, second.address());

  // An empty address clears the board: not set up.
  cfg = ctl.Config();
  cfg.Boards[0].Board = "";
  ASSERT_TRUE(Probe::Apply(ctl, cfg));
  EXPECT_TRUE(r.calls.waitState(client::NotSetUp));
  EXPECT_EQ(Probe::Board(ctl), "");
  ctl.Close();
}

TEST(Controller, ApplyRetriesAStoppedLink) {
  boardsim::Options so;
  so.token = "other";
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Stopped));
  EXPECT_TRUE(r.calls.waitNote("Lost contact: The board did not accept the token. It may have been revoked or "
                               "mistyped; paste a new one in Settings (the board said: token revoked or unknown)"));
  sim.update([](auto& o) { o.token = "demo-token"; });
  ASSERT_TRUE(Probe::Apply(ctl, ctl.Config()));
  EXPECT_TRUE(r.calls.waitState(client::Connected));
  EXPECT_EQ(sim.connections(), 2);
  ctl.Close();
}

TEST(Controller, TwoApplyCallsAtOnceNeverStartTwoLinks) {
  boardsim::Options so;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  for (int round = 0; round < 5; ++round) {
    auto a = ctl.Config(), b = ctl.Config();
    a.Boards[0].Token = "demo-token";
    b.Boards[0].Token = "other-" + std::to_string(round);
    std::jthread t1([&] { (void)Probe::Apply(ctl, a); });
    std::jthread t2([&] { (void)Probe::Apply(ctl, b); });
  }
  std::this_thread::sleep_for(300ms);
  ctl.Close();
  // Every link that was started was stopped: each connection the board saw was closed properly
  // or refused, and none is left open.
  for (const auto& s : sim.seen())
    EXPECT_TRUE(s.resumes.empty() || !s.closes.empty()) << "a link was left running";
}

// A mute for a while ends by itself at its time, saved and told; a plain mute or unmute ends it
// early; and a restart keeps it, or ends it at once when its time passed meanwhile.
TEST(Controller, AMuteForAWhileEndsByItself) {
  auto unmuted = [](Rig& r) {
    return r.calls.waitFor([](const auto& calls) {
      for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->kind == Call::Status) return !it->muted;
      return false;
    });
  };
  Rig r;
  auto& ctl = r.make(Rig::settings(""));
  ctl.Start();
  // Far enough ahead for the checks below to see it before it ends, on a slow machine too.
  auto soon = base::now();
  soon.instant += 2s;
  ASSERT_TRUE(ctl.MuteUntil(soon));
  EXPECT_TRUE(ctl.Muted());
  EXPECT_EQ(r.ui.shownSettings().MutedUntil, soon.instant);
  EXPECT_EQ(r.store.LoadConfig().config.MutedUntil, base::formatRFC3339(soon));
  ASSERT_TRUE(unmuted(r));
  EXPECT_FALSE(ctl.Muted());
  EXPECT_EQ(r.ui.shownSettings().MutedUntil, base::Instant{});
  EXPECT_TRUE(eventually([&] { return !r.store.LoadConfig().config.Muted; }));
  EXPECT_EQ(r.store.LoadConfig().config.MutedUntil, "");

  // Muting for good in the meantime ends the end.
  auto later = base::now();
  later.instant += 300ms;
  ASSERT_TRUE(ctl.MuteUntil(later));
  ASSERT_TRUE(ctl.SetMuted(true));
  std::this_thread::sleep_for(600ms);  // past the end that no longer is one
  EXPECT_TRUE(ctl.Muted());
  EXPECT_EQ(r.store.LoadConfig().config.MutedUntil, "");
  ctl.Close();

  for (auto [offset, stillMuted] : {std::pair{-1h, false}, {1h, true}}) {
    Rig again;
    auto cfg = Rig::settings("");
    cfg.Muted = true;
    auto end = base::now();
    end.instant += offset;
    cfg.MutedUntil = base::formatRFC3339(end);
    auto& c = again.make(cfg);
    c.Start();
    if (stillMuted) {
      EXPECT_TRUE(c.Muted());
      EXPECT_EQ(again.ui.shownSettings().MutedUntil, end.instant);
    } else {
      EXPECT_TRUE(unmuted(again)) << "its time passed while the monitor was not running";
    }
    c.Close();
  }
}

// In quiet hours nothing plays; notifications show only when the sysop said so.
TEST(Controller, QuietHoursHushTheSounds) {
  boardsim::Server sim({});
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  ASSERT_TRUE(eventually([&] { return !sim.seen().empty() && !sim.seen()[0].resumes.empty(); }));
  // Quiet now: from a minute ago to two minutes on, in local time.
  auto l = base::local(base::now().instant);
  int m = l.hour * 60 + l.minute;
  auto hhmm = [](int minute) {
    minute = (minute + 1440) % 1440;
    return base::format("%02d:%02d", minute / 60, minute % 60);
  };
  // The alert's row reached the window; its sound and notification are asked for under the same
  // hold of the controller's lock, so taking that lock once more waits for them.
  auto alertSeen = [&](const std::string& text) {
    bool seen = r.calls.waitFor([&](const auto& calls) {
      for (const auto& c : calls)
        if (c.kind == Call::Feed && !c.rows.empty() && c.rows.front()->Text == text) return true;
      return false;
    });
    (void)ctl.Muted();
    return seen;
  };
  auto count = [&](Call::Kind k) { return r.calls.of(k).size(); };
  for (bool notify : {false, true}) {
    ASSERT_TRUE(ctl.SetQuietHours(config::QuietHours{hhmm(m - 1), hhmm(m + 2), notify}));
    EXPECT_TRUE(r.ui.shownSettings().Quiet);
    size_t plays = count(Call::Play), notes = count(Call::Notify);
    std::string text = notify ? "quiet but shown" : "quiet and unseen";
    sim.addAlert("new_user", text);
    ASSERT_TRUE(alertSeen(text));
    EXPECT_EQ(count(Call::Play), plays) << "no sound in quiet hours";
    EXPECT_EQ(count(Call::Notify), notes + (notify ? 1 : 0));
  }
  ASSERT_TRUE(ctl.SetQuietHours(std::nullopt));
  size_t plays = count(Call::Play);
  sim.addAlert("new_user", "loud again");
  ASSERT_TRUE(alertSeen("loud again"));
  EXPECT_EQ(count(Call::Play), plays + 1);
  EXPECT_FALSE(r.store.LoadConfig().config.Quiet);
  ctl.Close();
}

TEST(Controller, SettingsOperations) {
  Rig r;
  auto& ctl = r.make(Rig::settings(""));
  r.saver.failing = true;
  ctl.SetMuted(true);
  EXPECT_TRUE(ctl.Muted());
  ASSERT_FALSE(r.calls.of(Call::Status).empty());
  EXPECT_TRUE(r.calls.of(Call::Status).back().muted);
  ASSERT_EQ(r.logLines().size(), 1u);
  EXPECT_EQ(r.logLines()[0], "Could not save the settings: disk full");

  cues::Setting s{false, "pop", "", true};
  auto saved = ctl.SetCue("web_visit", s);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ctl.Config().Cues.at("web_visit"), s) << "kept in memory even when the save failed";
  r.saver.failing = false;
  EXPECT_TRUE(ctl.SetKeepInTray(false));
  EXPECT_FALSE(r.ui.shownSettings().KeepInTray) << "the window is told the tray choice";
  EXPECT_TRUE(ctl.SetAppearance("dark"));
  auto file = r.store.LoadConfig().config;
  EXPECT_FALSE(file.KeepInTray);
  EXPECT_EQ(file.Appearance, "dark");
  EXPECT_TRUE(file.Muted);

  auto copy = ctl.Config();
  copy.Cues["web_visit"].Tone = "changed";
  EXPECT_EQ(ctl.Config().Cues.at("web_visit").Tone, "pop");

  auto missing = ctl.Test(cues::Setting{true, "", r.dir / "gone.wav", true});
  ASSERT_FALSE(missing);
  EXPECT_EQ(r.calls.of(Call::Play).size(), 0u);
  EXPECT_TRUE(ctl.Test(cues::Setting{true, "blip", "", true})) << "muted, yet a test plays";
  EXPECT_EQ(r.calls.of(Call::Play).size(), 1u);
  EXPECT_FALSE(ctl.CheckSound(cues::Setting{true, "", r.dir / "gone.wav", true}));
  ctl.Close();
}

TEST(Controller, BoardErrorsAreLoggedAndChangeNothingElse) {
  boardsim::Options so;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()));
  ctl.Start();
  ASSERT_TRUE(r.calls.waitState(client::Connected));
  ASSERT_TRUE(caughtUp(r));  // board-sim sends to connections that have caught up
  size_t before = r.calls.all().size();
  sim.sendAll(R"({"type":"error","error":"busy","message":"The board is busy"})");
  ASSERT_TRUE(eventually([&] { return !r.logLines().empty(); }));
  ASSERT_EQ(r.logLines().size(), 1u);
  EXPECT_EQ(r.logLines()[0], "The board said: The board is busy (busy)");
  EXPECT_EQ(r.calls.all().size(), before);

  // The same again is counted, not logged, until the board says something else.
  sim.sendAll(R"({"type":"error","error":"busy","message":"The board is busy"})");
  sim.sendAll(R"({"type":"error","error":"busy","message":"The board is busy"})");
  sim.sendAll(R"({"type":"error","error":"full","message":"Disk full"})");
  sim.sendAll(R"({"type":"error","error":"full","message":"Disk full"})");
  ASSERT_TRUE(eventually([&] { return r.logLines().size() >= 3; }));
  ctl.Close();
  EXPECT_EQ(r.logLines(), (std::vector<std::string>{"The board said: The board is busy (busy)",
                                                    "The board said the same 2 more times",
                                                    "The board said: Disk full (full)",
                                                    "The board said the same once more"}));
}

TEST(Controller, ARestartResumesAfterTheLastAlertHandled) {
  boardsim::Options so;
  so.preload = 5;
  boardsim::Server sim(so);
  testsupport::TempDir dir;
  config::Store store(dir.path());
  for (int run = 0; run < 2; ++run) {
    Rig r(dir.path());
    auto loaded = store.LoadState();
    auto& ctl = r.make(Rig::settings(sim.address()), loaded.state);
    ctl.Start();
    ASSERT_TRUE(caughtUp(r));
    std::string id = sim.addAlert("notice", "run " + std::to_string(run));
    ASSERT_TRUE(r.calls.waitFor([](const auto& c) { return c.back().kind == Call::Notify; }));
    ctl.Close();
    EXPECT_EQ(testsupport::placeOf(store.LoadState().state).LastID, id);
  }
  EXPECT_EQ(resume(sim, 0), R"({"type":"resume","recent":20})");
  EXPECT_EQ(resume(sim, 1), R"({"type":"resume","after":"6-0"})");
}

TEST(Controller, TheNetworksReturnReconnectsOnceInItsSettleTime) {
  boardsim::Options so;
  so.refuseStatus = 503;
  boardsim::Server sim(so);
  Rig r;
  auto& ctl = r.make(Rig::settings(sim.address()), {}, 200ms, [](auto& o) {
    o.Client.MinBackoff = o.Client.MaxBackoff = 1h;
    o.NetworkSettle = 1h;
  });
  ctl.Start();
  ASSERT_TRUE(eventually([&] { return sim.connections() == 1; }));
  ctl.NetworkBack();
  ASSERT_TRUE(eventually([&] { return sim.connections() == 2; }));
  // A network that flaps: the next return within the settle time waits as the link does.
  ctl.NetworkBack();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim.connections(), 2);
  // A wake is never held back: the connection it finds may be dead.
  sim.update([](auto& o) { o.refuseStatus = 0; });
  ctl.Woke();
  ASSERT_TRUE(eventually([&] { return sim.connections() == 3 && !sim.seen().back().resumes.empty(); }));
  ctl.Close();
}

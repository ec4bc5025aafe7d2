// One board answering its link's events, without a link: the events are made here and handed to
// the board, and what it tells the hub is written down as lines, in order.
#include <gtest/gtest.h>

#include "base/text.h"
#include "monitor/board.h"

using namespace std::chrono_literals;

namespace {

// Feeds hand-made link events to a Board and compares everything the board reports with an
// expected list of lines. RecordingSink turns each callback into one line of text, so a test
// checks the order of the callbacks as well as their content. The small builders below make the
// events, and run() drives a fresh board through them on an invented clock, then returns the
// lines. Tests that need to look at the board itself, for its name, place or kinds, make one
// directly and call Handle on it.
struct RecordingSink : monitor::Board::Sink {
  std::vector<std::string> said;
  bool soundsOff = false;
  // With the default of max, no time a test uses reaches it, so sounds stay on unless a test sets
  // it or soundsOff.
  base::Instant quietFrom = base::Instant::max();  // sounds off from this time on too

  void StatusChanged(const monitor::Board& b) override {
    said.push_back("status " + client::String(b.status().State));
  }
  void Noted(const monitor::Board&, const std::string& text, base::Time) override { said.push_back("note " + text); }
  void Taken(const monitor::Board& b, const client::AlertEvent& e, const std::string& placeBefore, base::Time) override {
    // The place is read from the board during the call, so "taken 5-0 after 4-0 at 5-0" also
    // proves that the board moved its place before telling the sink.
    said.push_back("taken " + e.Alert.ID + " after " + placeBefore + " at " + b.place().LastID);
  }
  void WentBack(const monitor::Board& b) override {
    said.push_back(base::format("went back to timeline %lld", static_cast<long long>(b.place().Timeline)));
  }
  void Show() override { said.push_back("show"); }
  void KindsChanged(const monitor::Board& b) override { said.push_back(base::format("kinds %zu", b.kinds().size())); }
  void Perform(const monitor::Board&, const std::vector<cues::Cue>& cues, base::Time) override {
    if (cues.empty()) return;  // nothing to play or show
    std::string line = "cue";
    // A cue that plays and notifies reads "new_user play" followed by its quoted title; one that
    // is hushed loses just the word "play".
    for (const auto& c : cues) line += " " + c.Key + (c.Play ? " play" : "") + (c.Notify ? " \"" + c.Title + "\"" : "");
    said.push_back(line);
  }
  void SaveSoon() override { said.push_back("save"); }
  void Log(const monitor::Board&, const std::string& line) override { said.push_back("log " + line); }
  // The cues are the built-in defaults, so the expected lines depend on which of those play and
  // notify.
  cues::Setting Cue(const std::string& key) override { return cues::Default(key); }
  // Judged by the time handed in, not by a clock read here; the limit itself already counts as
  // quiet.
  bool SoundsOff(base::Time now) override { return soundsOff || now.instant >= quietFrom; }
};

client::Event status(client::State s, std::string reason = "") {
  client::Status st;
  st.State = s;
  st.Reason = std::move(reason);
  return client::StatusEvent{st};
}
client::Event alert(const std::string& id, const std::string& type, bool replay = false) {
  return client::AlertEvent{protocol::Alert{id, "", type, "text of " + id, "", ""}, replay, false};
}
client::Event caughtUp(int count, const std::string& latest = "", bool wentBack = false) {
  return client::CaughtUpEvent{count, false, latest, wentBack};
}
client::Event error(const std::string& code, const std::string& message) { return client::ErrorEvent{code, message}; }

// A fixed start keeps the results independent of when the test runs.
const base::Time kStart = *base::parseRFC3339("2026-03-14T09:00:00+01:00");

// A board with its place saved at 4-0, named Harbour Light by its last hello, given the events a
// second apart from kStart (outside the repeat window of a sound); then the errors it has not
// logged yet.
std::vector<std::string> run(const std::vector<client::Event>& events, RecordingSink sink = {}) {
  config::Place place;
  place.LastID = "4-0";
  place.BoardName = "Harbour Light";
  // The settings give no name here, so the notifications fall back to the one saved in the place,
  // as in "Lost contact with Harbour Light".
  monitor::Board b(sink, 0, {"HTTPS://bbs.example/", "token", ""}, place);
  base::Time now = kStart;
  for (const auto& e : events) {
    b.Handle(e, now);
    // Advanced after the event is handled, so the first event comes at kStart exactly and the
    // second at kStart + 1s.
    now.instant += 1s;
  }
  // A repeat count is held until the board says something else; without this call, repeats at the
  // very end of the events would leave no line.
  b.FlushRepeats();
  return sink.said;
}

}  // namespace

// Each case gets a new board, so nothing carries over between them. The lists are exact: an extra
// refresh or save fails a case just as a missing one does.
TEST(Board, AnswersEachEventWithWhatTheHubMustDo) {
  struct Case {
    const char* what;
    std::vector<client::Event> events;
    std::vector<std::string> said;
  } cases[] = {
      {"a first connection is neither lost nor back",
       {status(client::Connecting), status(client::Connected)},
       {"status connecting", "show", "status connected", "show"}},
      {"a loss is noted once however it goes on, and the return once",
       {status(client::Connected), status(client::Lost, "no answer"), status(client::Stopped, "token refused"),
        status(client::Connected)},
       {"status connected", "show", "status lost", "note Lost contact: no answer", "show",
        "cue contact_lost play \"Lost contact with Harbour Light\"", "status stopped", "show", "status connected",
        "note Back in contact", "show", "cue contact_back play \"Back in contact with Harbour Light\""}},
      {"a live alert moves the place and plays; a replayed one waits for the catch-up",
       {alert("5-0", "new_user"), alert("6-0", "web_visit", true), alert("7-0", "new_user", true), caughtUp(2, "7-0")},
       {"taken 5-0 after 4-0 at 5-0", "cue new_user play \"New user\"", "save", "taken 6-0 after 5-0 at 6-0", "save",
        "taken 7-0 after 6-0 at 7-0", "save", "note Caught up: 2 alerts while away", "show",
        "cue catch_up play \"2 alerts while away\"", "save"}},
      {"numbers that went back start a new timeline at the board's newest",
       {caughtUp(0, "2-0", true), alert("3-0", "notice")},
       {"went back to timeline 1",
        "note The board's alert numbers went back, as after a restore from backup; following its newest alerts from "
        "here",
        "show", "save", "taken 3-0 after 2-0 at 3-0", "cue notice play \"Sysop notification\"", "save"}},
      {"a gap is noted",
       {client::GapEvent{"9-0"}},
       {"note Some alerts from while the monitor was away were gone before it could read them; the board keeps the "
        "last 2000, for up to 7 days",
        "show"}},
      {"a board repeating itself is logged once, with a count when it says something else",
       {error("busy", "The board is busy"), error("busy", "The board is busy"), error("busy", "The board is busy"),
        error("full", "Disk\nfull"), error("full", "Disk\nfull"), error("x", "once")},
       {"log The board said: The board is busy (busy)", "log The board said the same 2 more times",
        "log The board said: Disk\\nfull (full)", "log The board said the same once more",
        "log The board said: once (x)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events), c.said) << c.what;
}

TEST(Board, MutedItShowsButPlaysNothing) {
  RecordingSink muted;
  muted.soundsOff = true;
  EXPECT_EQ(run({alert("5-0", "new_user")}, muted),
            (std::vector<std::string>{"taken 5-0 after 4-0 at 5-0", "cue new_user \"New user\"", "save"}));
}

// Whether sounds are off is asked of the time the event came, not of the clock's: quiet from the
// second alert on, the first plays and the second only shows.
TEST(Board, SoundsOffIsJudgedAtTheEventsTime) {
  RecordingSink sink;
  // The second event comes at exactly this time, so the test also covers the boundary.
  sink.quietFrom = kStart.instant + 1s;
  EXPECT_EQ(run({alert("5-0", "new_user"), alert("6-0", "notice")}, sink),
            (std::vector<std::string>{"taken 5-0 after 4-0 at 5-0", "cue new_user play \"New user\"", "save",
                                      "taken 6-0 after 5-0 at 6-0", "cue notice \"Sysop notification\"", "save"}));
}

// The hello names the board and lists its kinds; a list with none the monitor can keep leaves the
// kinds it had.
TEST(Board, TheHelloGivesTheNameAndTheKinds) {
  RecordingSink sink;
  monitor::Board b(sink, 2, {"https://bbs.example", "token", "main"}, {});
  EXPECT_EQ(b.place().Board, "https://bbs.example");
  EXPECT_EQ(b.name(), "main");
  EXPECT_EQ(b.kinds().size(), 10u) << "the built-in kinds before any hello";
  EXPECT_EQ(b.Label("contact_lost"), "Contact lost");
  // An unknown kind gives an empty label here; the controller's own lookup gives the key back
  // instead.
  EXPECT_EQ(b.Label("odd"), "");

  protocol::Message hello;
  // Longer than the 200 the board keeps of a name, so the cut is exercised.
  hello.Board = std::string(300, 'n');
  // One of these four is kept: the first "odd" wins over its duplicate, "contact_lost" belongs to
  // the monitor, and an empty key is dropped. Hence "kinds 1" below.
  hello.Types = {{"odd", "Odd kind", ""}, {"odd", "Again", ""}, {"contact_lost", "Stand-in", ""}, {"", "None", ""}};
  b.Handle(client::HelloEvent{hello}, base::now());
  EXPECT_EQ(b.place().BoardName, base::cut(hello.Board, 200));
  EXPECT_EQ(b.Label("odd"), "Odd kind");
  EXPECT_EQ(b.Label("contact_lost"), "Contact lost") << "the monitor's own kinds are never the board's";
  EXPECT_EQ(b.Label("web_visit"), "") << "the board's list stands in for the built-in one";

  // Nothing in this list can be kept, so "odd" survives from the first hello; the sink is still
  // told of the kinds and asked to save again.
  hello.Types = {{"contact_back", "Stand-in", ""}};
  b.Handle(client::HelloEvent{hello}, base::now());
  EXPECT_EQ(b.Label("odd"), "Odd kind");
  EXPECT_EQ(sink.said, (std::vector<std::string>{"kinds 1", "save", "kinds 1", "save"}));
}

TEST(Board, TheWorstStateSumsUpTheBoards) {
  using enum client::State;
  // Together the pairs order the states from Connected through Connecting and NotSetUp up to Lost
  // and Stopped. Those last two are not compared with each other.
  struct Case {
    client::State a, b, worse;
  } cases[] = {
      {Connected, Connecting, Connecting}, {Connecting, NotSetUp, NotSetUp}, {NotSetUp, Lost, Lost},
      {NotSetUp, Stopped, Stopped},        {Connected, Connected, Connected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor::Worse(c.a, c.b), c.worse) << client::String(c.a) << " and " << client::String(c.b);
    // Asked both ways round, because the worst of several boards must not depend on the order they
    // are listed in.
    EXPECT_EQ(monitor::Worse(c.b, c.a), c.worse) << client::String(c.b) << " and " << client::String(c.a);
  }
}

/*
 * Feeds an Engine made-up alerts, connection statuses and instants, and checks the cues it hands
 * back: whether a sound plays, whether a notification shows, and with what title and body. Time is
 * an argument, so the two-second window is tested without waiting. The engine asks for settings,
 * labels, mute and board name through callbacks that read a Fixture, so changing a field changes
 * the next answer. The engine remembers earlier calls, so their order within a test matters.
 */
#include "cues/engine.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;
using cues::Cue;
using cues::Engine;
using cues::Setting;

namespace {

// A double near 1.77e18 moves in steps of 256 ns, so fractions land slightly off but whole seconds
// are exact. The check at exactly two seconds, from 3 to 5.0, relies on that.
base::Instant t(double seconds) {
  return base::Instant{std::chrono::nanoseconds(static_cast<int64_t>((1'770'000'000 + seconds) * 1e9))};
}
protocol::Alert alert(const std::string& type, const std::string& text = "x") {
  return protocol::Alert{"1-0", "", type, text, "", ""};
}
client::Status status(client::State s, const std::string& reason = "") {
  client::Status st;
  st.State = s;
  st.Reason = reason;
  return st;
}

// The callbacks capture this, so a copied or moved Fixture would leave its engine reading the old
// object.
struct Fixture {
  std::map<std::string, Setting> saved;
  std::map<std::string, std::string> labels = {{"web_visit", "Web visit"}, {"new_user", "New user"},
                                               {"terminal_login", "Terminal login"}};
  bool muted = false;
  std::string boardName;
  Engine e;
  Fixture() {
    e.Setting = [this](const std::string& k) { return saved.count(k) ? saved[k] : cues::Default(k); };
    e.Label = [this](const std::string& k) { return labels.count(k) ? labels[k] : ""; };
    e.Muted = [this] { return muted; };
    e.Board = [this] { return boardName; };
  }
};

}  // namespace

TEST(Engine, RepeatsOfOneSoundWithinTwoSecondsAreSuppressed) {
  Fixture f;
  struct Step {
    double at;
    std::string type;
    bool play;
  } steps[] = {
      {0, "web_visit", true},  {1.5, "web_visit", false}, {3, "web_visit", true},
      {3.5, "new_user", true},  // another sound
      {4.9, "web_visit", false}, {5.0, "web_visit", true},
  };
  // 3 plays although 1.5 was only 1.5 s earlier: the gap counts from the last sound that played,
  // at 0, not from the suppressed one. new_user at 3.5 leaves web_visit's window alone, so 4.9 is
  // 1.9 s after 3 and silent, while 5.0 is exactly 2 s after and plays.
  for (const auto& s : steps) {
    auto cues = f.e.Alert(alert(s.type), false, false, t(s.at));
    ASSERT_EQ(cues.size(), 1u) << s.at;
    EXPECT_EQ(cues[0].Play, s.play) << s.at;
    EXPECT_TRUE(cues[0].Notify) << "suppression never touches the notification";
  }
  // By sound, not by key: another type with the same tone is the same sound.
  f.saved["new_user"] = Setting{true, "fall", "", true};
  EXPECT_TRUE(f.e.Alert(alert("terminal_logoff"), false, false, t(10))[0].Play);
  EXPECT_FALSE(f.e.Alert(alert("new_user"), false, false, t(11))[0].Play);
}

TEST(Engine, MutingAndSwitchedOffCues) {
  Fixture f;
  f.muted = true;
  auto withLink = alert("web_visit", "Ann");
  withLink.Link = "/users/ann";
  auto c = f.e.Alert(withLink, false, false, t(0));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Cue{"web_visit", cues::Default("web_visit"), false, true, "Web visit", "Ann", "/users/ann"}))
      << "the alert's link goes with its notification";
  // terminal_connect has no notification by default, so with sound muted nothing is left to
  // report.
  EXPECT_TRUE(f.e.Alert(alert("terminal_connect"), false, false, t(0.1)).empty());
  f.muted = false;
  EXPECT_TRUE(f.e.Alert(alert("web_visit"), false, false, t(0.2))[0].Play) << "muted sounds never entered the list";
  auto unknown = f.e.Alert(alert("brand_new"), false, false, t(5));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].Title, "brand_new");
  EXPECT_EQ(unknown[0].Sound.Tone, "blip");
  EXPECT_TRUE(unknown[0].Play && unknown[0].Notify);
  f.saved["notice"] = Setting{false, "blip", "", false};
  EXPECT_TRUE(f.e.Alert(alert("notice"), false, false, t(9)).empty());
}

TEST(Engine, MissedAlertsAreSummedUpAtTheCatchUp) {
  Fixture f;
  f.e.Alert(alert("web_visit"), true, true, t(0));  // quiet history: never collected
  EXPECT_TRUE(f.e.CaughtUp(t(1)).empty());

  f.e.Alert(alert("new_user", "Dara joined"), true, false, t(2));
  auto one = f.e.CaughtUp(t(3));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Key, "new_user");
  EXPECT_EQ(one[0].Title, "New user");
  EXPECT_EQ(one[0].Body, "Dara joined");

  for (const char* type : {"web_visit", "new_user", "web_visit", "terminal_login", "terminal_login", "web_visit"})
    f.e.Alert(alert(type), true, false, t(4));
  f.saved["notice"] = Setting{false, "", "", false};
  f.e.Alert(alert("notice"), true, false, t(4));  // neither sound nor notification: not counted
  // The types are listed by falling count, 3, 2, 1; order of arrival would put new_user before
  // terminal_login. Taking the summary also empties the list, hence the empty result at 11.
  auto many = f.e.CaughtUp(t(10));
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].Key, "catch_up");
  EXPECT_EQ(many[0].Title, "6 alerts while away");
  EXPECT_EQ(many[0].Body, "Web visit: 3, Terminal login: 2, New user: 1");
  EXPECT_EQ(many[0].Sound.Tone, "flurry");
  EXPECT_TRUE(f.e.CaughtUp(t(11)).empty());

  f.e.Alert(alert("web_visit"), true, false, t(12));
  f.e.Alert(alert("web_visit"), true, false, t(12));
  f.e.Status(status(client::Lost), t(12));  // the list survives a break
  EXPECT_EQ(f.e.CaughtUp(t(13))[0].Body, "Web visit: 2");
  f.e.Alert(alert("web_visit"), true, false, t(14));
  f.e.Status(status(client::NotSetUp), t(14));  // ... but not a new link
  EXPECT_TRUE(f.e.CaughtUp(t(15)).empty());
}

TEST(Engine, ContactCuesFollowTheStatuses) {
  struct Case {
    std::vector<client::State> states;
    std::vector<std::string> keys;  // cue keys per status, "" for none
  } cases[] = {
      {{client::Connected, client::Lost, client::Lost, client::Connected}, {"", "contact_lost", "", "contact_back"}},
      {{client::Lost, client::NotSetUp, client::Connecting, client::Connected}, {"contact_lost", "", "", ""}},
      {{client::Connecting, client::Connected, client::Connecting, client::Stopped, client::Lost, client::Connected},
       {"", "", "", "contact_lost", "", "contact_back"}},
  };
  // A fresh fixture per case keeps one case's contact state out of the next. A loss is announced
  // once, so Lost after Lost or after Stopped is silent, and contact_back needs an announced loss
  // before it. NotSetUp forgets the loss, which is why the second case ends without a cue.
  for (const auto& c : cases) {
    Fixture f;
    double s = 0;
    for (size_t i = 0; i < c.states.size(); ++i) {
      auto cues = f.e.Status(status(c.states[i], "No answer from the board"), t(s += 10));
      EXPECT_EQ(cues.empty() ? "" : cues[0].Key, c.keys[i]) << i;
    }
  }
  Fixture f;
  // With no board name the title says "the board", and an empty reason gives an empty body.
  auto lost = f.e.Status(status(client::Lost), t(0));
  EXPECT_EQ(lost[0].Title, "Lost contact with the board");
  EXPECT_EQ(lost[0].Body, "");
  f.boardName = "Harbour Light";
  auto back = f.e.Status(status(client::Connected), t(10));
  EXPECT_EQ(back[0].Title, "Back in contact with Harbour Light");
  EXPECT_EQ(back[0].Sound.Tone, "back");
}

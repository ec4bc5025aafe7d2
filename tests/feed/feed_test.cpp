/*
 * Checks a bounded list of alerts and notes, newest first, that refuses an alert whose number its
 * board already has in the list. Rows enter through AddAlert, AddNote or the constructor, which
 * takes saved rows, and the oldest leave once the limit is passed. The numbers in use must stay in
 * step with the rows through pushing out, clearing, restoring and a new timeline. TakeChange
 * reports what happened since the previous call, so a view can follow without rereading the whole
 * feed.
 */
#include "feed/feed.h"

#include <gtest/gtest.h>

using feed::Entry;
using feed::Feed;

namespace {

base::Time at(int s) { return base::Time{base::Instant{std::chrono::seconds(1'770'000'000 + s)}, 0}; }
protocol::Alert alert(const std::string& id, const std::string& time = "") {
  return protocol::Alert{id, time, "web_visit", "text " + id, "/x/" + id, ""};
}
// Rows without an ID appear as "note:" plus their text, so an alert added without one would look
// like a note here.
std::vector<std::string> ids(const Feed& f) {
  std::vector<std::string> out;
  for (int i = 0; i < f.Len(); ++i) out.push_back(f.At(i).ID.empty() ? "note:" + f.At(i).Text : f.At(i).ID);
  return out;
}

}  // namespace

TEST(Feed, BoundedNewestFirstAndFreeOfDuplicates) {
  Feed f(3, {});
  EXPECT_TRUE(f.AddAlert(alert("1-0"), false, at(1)));
  EXPECT_TRUE(f.AddAlert(alert("2-0"), true, at(2)));
  EXPECT_FALSE(f.AddAlert(alert("2-0"), false, at(3)));
  EXPECT_EQ(ids(f), (std::vector<std::string>{"2-0", "1-0"}));
  EXPECT_TRUE(f.At(0).Missed);
  f.AddNote("hello", at(4));
  f.AddAlert(alert("3-0"), false, at(5));
  EXPECT_EQ(f.Len(), 3);
  // Notes count towards the limit of three, so "hello" helped push 1-0 out.
  EXPECT_EQ(ids(f), (std::vector<std::string>{"3-0", "note:hello", "2-0"}));
  EXPECT_TRUE(f.AddAlert(alert("1-0"), false, at(6))) << "pushed out, so accepted again";
  EXPECT_TRUE(f.AddAlert(alert(""), false, at(7)));
  EXPECT_TRUE(f.AddAlert(alert(""), false, at(8))) << "no identifier is never a duplicate";
  // By now the two alerts without an ID have pushed out the numbered rows, so the note sits above
  // just those two.
  f.AddNote("full", at(9));
  EXPECT_EQ(f.At(0).Type, "monitor");
  EXPECT_EQ(f.At(1).ID, "");
  EXPECT_EQ(f.At(2).ID, "");
  EXPECT_EQ(f.At(2).Type, "web_visit");
  f.Clear();
  EXPECT_EQ(f.Len(), 0);
  EXPECT_TRUE(f.AddAlert(alert("3-0"), false, at(10)));
}

TEST(Feed, ANewTimelineTakesNumbersAgainAndAnOldRowLeavingDoesNotFreeTheNewOnes) {
  Feed f(3, {});
  for (const char* id : {"1-0", "2-0", "3-0"}) EXPECT_TRUE(f.AddAlert(alert(id), false, at(1)));
  f.NewTimeline();
  EXPECT_TRUE(f.AddAlert(alert("2-0"), false, at(2))) << "the same numbers, another alert";
  EXPECT_TRUE(f.AddAlert(alert("3-0"), false, at(3)));  // pushes the old 2-0 out
  EXPECT_EQ(ids(f), (std::vector<std::string>{"3-0", "2-0", "3-0"}));
  // NewTimeline keeps the old rows but frees their numbers, so old and new 2-0 can coexist. When
  // the old row is pushed out it must not release the number, which now belongs to the new row;
  // otherwise this duplicate would be accepted.
  EXPECT_FALSE(f.AddAlert(alert("2-0"), false, at(4))) << "the new 2-0 is still held";
  EXPECT_TRUE(f.AddAlert(alert("4-0"), false, at(5)));  // pushes the old 3-0 out
  EXPECT_FALSE(f.AddAlert(alert("3-0"), false, at(6)));
}

// Two boards give the same numbers to their own alerts: each is a row, and a restore of one board
// frees only that board's numbers.
TEST(Feed, NumbersAreEachBoardsOwn) {
  Feed f(10, {});
  EXPECT_TRUE(f.AddAlert(alert("1-0"), false, at(1), "https://a.example"));
  EXPECT_TRUE(f.AddAlert(alert("1-0"), false, at(2), "https://b.example"));
  EXPECT_FALSE(f.AddAlert(alert("1-0"), false, at(3), "https://b.example"));
  EXPECT_EQ(f.At(0).Board, "https://b.example");
  f.NewTimeline("https://a.example");
  EXPECT_TRUE(f.AddAlert(alert("1-0"), false, at(4), "https://a.example"));
  EXPECT_FALSE(f.AddAlert(alert("1-0"), false, at(5), "https://b.example"));
  // Saved rows keep their board, and with it their numbers.
  Feed again(10, {f.At(0), f.At(1), f.At(2)});
  // The number is matched together with the row's board, and an empty board counts as an owner of
  // its own, so 1-0 is still free there.
  EXPECT_FALSE(again.AddAlert(alert("1-0"), false, at(6), "https://b.example"));
  EXPECT_TRUE(again.AddAlert(alert("1-0"), false, at(6), ""));
}

// Whatever a board puts in one alert, a row keeps a bounded amount of it; a saved file is held to
// the same bounds when it is read back.
TEST(Feed, RowsKeepABoundedPartOfWhatTheBoardSent) {
  auto huge = alert("1-0");
  huge.Text = std::string(1 << 20, 't');
  huge.Type = std::string(100'000, 'k');
  huge.Link = "/" + std::string(100'000, 'l');
  Feed f(5, {});
  ASSERT_TRUE(f.AddAlert(huge, false, at(1)));
  // The limit is in bytes and includes the ellipsis that marks the cut.
  EXPECT_LE(f.At(0).Text.size(), feed::kMaxText);
  EXPECT_TRUE(f.At(0).Text.ends_with("\u2026"));
  EXPECT_LE(f.At(0).Type.size(), feed::kMaxType);
  EXPECT_EQ(f.At(0).Link, "") << "a link cut short would lead somewhere else";
  feed::Entry saved{"2-0", at(2), "notice", std::string(1 << 20, 's'), "", false};
  Feed back(5, {saved});
  EXPECT_LE(back.At(0).Text.size(), feed::kMaxText);
}

TEST(Feed, AlertTimesAreTheBoardsWhenTheyRead) {
  Feed f(10, {});
  f.AddAlert(alert("1-0", "2026-02-03T14:05:09.5+01:00"), false, at(0));
  f.AddAlert(alert("2-0", "not a time"), false, at(1));
  f.AddAlert(alert("3-0", ""), false, at(2));
  // Rows stand in order of arrival, not of time: 1-0 carries the latest time of the three and
  // still sits at the bottom. Its offset is kept as sent, one hour being 3600 seconds.
  EXPECT_EQ(f.At(2).Time, *base::parseRFC3339("2026-02-03T14:05:09.5+01:00"));
  EXPECT_EQ(f.At(2).Time.offset, 3600);
  EXPECT_EQ(f.At(1).Time, at(1));
  EXPECT_EQ(f.At(0).Time, at(2));
  EXPECT_EQ(f.At(2).Link, "/x/1-0");
}

TEST(Feed, EntriesAndRebuildingFromSavedRows) {
  Entry c{"3-0", at(3), "t", "C", "", false}, b{"2-0", at(2), "t", "B", "", true}, a{"1-0", at(1), "t", "A", "", false};
  Feed f(10, {c, b, a});
  EXPECT_EQ(ids(f), (std::vector<std::string>{"3-0", "2-0", "1-0"}));
  EXPECT_EQ(f.At(1), b);
  // Zero, a negative count or one at or above the length returns all rows; a smaller count takes
  // the newest.
  for (int n : {0, -1, 3, 99}) EXPECT_EQ(f.Entries(n).size(), 3u) << n;
  ASSERT_EQ(f.Entries(1).size(), 1u);
  EXPECT_EQ(*f.Entries(1)[0], c);

  Entry olderB{"2-0", at(0), "t", "B'", "", false};
  Feed g(10, {b, a, olderB});
  EXPECT_EQ(g.Len(), 2);
  EXPECT_EQ(g.At(0).Text, "A");
  EXPECT_EQ(g.At(1).Text, "B'") << "of two saved rows with one identifier the older stays";

  // The row that did not fit must not hold its number either, so 1-0 can be added below.
  Feed small(2, {c, b, a});
  EXPECT_EQ(ids(small), (std::vector<std::string>{"3-0", "2-0"}));
  EXPECT_TRUE(small.AddAlert(alert("1-0"), false, at(9)));
}

// A view that only applies changes shows what the feed holds, whatever happened between two looks.
TEST(Feed, ChangesKeepAViewInStep) {
  Feed f(4, {Entry{"1-0", at(1), "t", "A", "", false}});
  std::vector<std::string> view;
  // Applies one change in the order a view must follow: clear on reset, put the added rows on top,
  // newest first, then cut to size so that rows pushed out vanish from the bottom.
  auto look = [&] {
    auto c = f.TakeChange();
    if (c.reset) view.clear();
    std::vector<std::string> added;
    for (const auto& r : c.added) added.push_back(r->ID.empty() ? r->Text : r->ID);
    view.insert(view.begin(), added.begin(), added.end());
    view.resize(c.size);
    return c;
  };
  auto now = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < f.Len(); ++i) out.push_back(f.At(i).ID.empty() ? f.At(i).Text : f.At(i).ID);
    return out;
  };
  EXPECT_TRUE(look().reset) << "a new feed starts with a reset";
  EXPECT_EQ(view, now());
  auto quiet = look();
  EXPECT_FALSE(quiet.reset);
  EXPECT_TRUE(quiet.added.empty());

  f.AddAlert(alert("2-0"), false, at(2));
  f.AddNote("note", at(3));
  EXPECT_FALSE(f.AddAlert(alert("2-0"), false, at(4)));
  EXPECT_EQ(look().added.size(), 2u);
  EXPECT_EQ(view, now());

  for (int i = 3; i < 10; ++i) f.AddAlert(alert(std::to_string(i) + "-0"), false, at(i));  // more than it holds
  // Seven alerts came in, but just the four still held, 6-0 to 9-0, are reported as added.
  auto many = look();
  EXPECT_EQ(many.added.size(), 4u);
  EXPECT_EQ(view, now());

  f.AddAlert(alert("10-0"), false, at(10));
  look();
  EXPECT_EQ(view, now()) << "the oldest went at the bottom";
  f.Clear();
  f.AddNote("after", at(11));
  // A clear and an add between two looks arrive as one change, so the reset has to be applied
  // before the added row.
  EXPECT_TRUE(look().reset);
  EXPECT_EQ(view, now());
}

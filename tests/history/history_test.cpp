// The history against real database files in a temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>

#include "history/export.h"
#include "history/reader.h"
#include "history/store.h"
#include "history/writer.h"
#include "support/eventually.h"
#include "support/history.h"
#include "support/tempdir.h"
#include "support/zone.h"

using namespace std::chrono_literals;
using history::Query;
using history::Record;
using history::Store;

namespace {

// The parse result is dereferenced unchecked, so the argument has to be a well-formed RFC 3339
// time. The offset is kept along with the instant, which is what lets a row be compared with the
// zone it was written in.
base::Time at(const std::string& rfc3339) { return *base::parseRFC3339(rfc3339); }

// Seq, Received, Board and Timeline stay at their defaults. Store::Add fills in Seq, and a row
// without an arrival time counts as received at its Time, so tests that care about arrival must
// set Received themselves.
Record alert(const std::string& id, const std::string& when, const std::string& kind, const std::string& text,
             const std::string& details = "") {
  Record r;
  r.ID = id;
  r.Time = at(when);
  r.Kind = kind;
  r.Text = text;
  r.Details = details;
  return r;
}

// A default instant for from or to leaves that side open, and an empty kind or words does not
// filter, so w("") asks for everything.
Query w(const std::string& words, const std::string& kind = "", base::Instant from = {}, base::Instant to = {}) {
  Query q;
  q.Words = words;
  q.Kind = kind;
  q.From = from;
  q.To = to;
  return q;
}

std::vector<std::string> texts(const std::vector<Record>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Text);
  return out;
}

// A failed search is recorded as a test failure and gives an empty list, so the calling test goes
// on to its other checks. At most 100 rows come back, which matters to callers that compare sizes.
std::vector<std::string> found(Store& s, Query q) {
  auto rows = s.Search(q, 0, 100);
  EXPECT_TRUE(rows) << rows.error().text();
  return rows ? texts(*rows) : std::vector<std::string>{};
}

// The counts per hour as kept, against the same counted from the rows themselves.
void expectCountsMatchRows(const std::string& path) {
  auto db = history::sql::Db::Open(path, false);
  ASSERT_TRUE(db);
  auto kept = history::sql::Stmt::Prepare(*db, "SELECT board, hour, kind, n FROM hourly ORDER BY 1, 2, 3");
  // Times are in milliseconds, so dividing by 3600000 gives whole hours since 1970. An alert
  // stamped 17:30 that arrived at 12:30 belongs to hour 12, the smaller of the two. Notes have a
  // NULL id and are left out, as they are in the hourly table.
  auto counted = history::sql::Stmt::Prepare(*db,
                                             "SELECT board, min(at, received) / 3600000, kind, count(*) FROM alerts "
                                             "WHERE id IS NOT NULL GROUP BY 1, 2, 3 ORDER BY 1, 2, 3");
  ASSERT_TRUE(kept && counted);
  // Text is copied into strings before the next Step, since SQLite may reuse a column's memory
  // then. Both queries sort by the same three columns, so the lists can be compared place by
  // place.
  auto all = [](history::sql::Stmt& s) {
    std::vector<std::tuple<std::string, int64_t, std::string, int64_t>> out;
    while (*s.Step()) out.emplace_back(std::string(s.Text(0)), s.Int(1), std::string(s.Text(2)), s.Int(3));
    return out;
  };
  EXPECT_EQ(all(*kept), all(*counted));
}

// Five rows in order of arrival, which is not quite order of time: the third is 08:10 UTC and
// follows one of 08:40. The last has no ID, which makes it a note and not an alert. Many tests
// depend on the exact counts here, such as "dara" in two rows and "sam" in one.
std::vector<Record> day() {
  return {
      alert("1-0", "2026-12-14T08:05:00Z", "login", "Dara Ellis (dara) logged in", R"({"node":3})"),
      alert("2-0", "2026-12-14T08:40:00Z", "upload", "Upload: ELLIS.ZIP in Files/Games", R"({"size":1200})"),
      alert("3-0", "2026-12-14T09:10:00+01:00", "login", "Sam Okafor (sam) logged in"),
      alert("4-0", "2026-12-14T23:59:00Z", "page", R"(Page from "dara": are you there?)"),
      Record{0, "", at("2026-12-15T00:01:00Z"), "monitor", "Lost contact: the board went away", "", "", false},
  };
}

}  // namespace

TEST(HistoryStore, ANewFileIsOwnerOnlyInWALModeAndFindsByWordKindAndDate) {
  testsupport::TempDir dir;
  auto s = Store::Open(dir / "history.db");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->Version(), Store::kVersion);
  struct stat st{};
  ASSERT_EQ(stat((dir / "history.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // SQLite removes the log when the last connection closes cleanly, so this has to be checked
  // while the store is still open.
  EXPECT_TRUE(testsupport::exists(dir / "history.db-wal")) << "write-ahead log";

  auto rows = day();
  ASSERT_TRUE(s->Add(rows));
  // Add writes the numbers back into the rows it was given, counting from 1 in the order of the
  // vector.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].Seq, static_cast<int64_t>(i + 1));
  EXPECT_EQ(*s->Rows(), 5);

  using V = std::vector<std::string>;
  EXPECT_EQ(found(*s, {}).size(), 5u) << "no words: everything, newest first";
  EXPECT_EQ(found(*s, {}).front(), "Lost contact: the board went away");
  EXPECT_EQ(found(*s, w("dara")), (V{R"(Page from "dara": are you there?)", "Dara Ellis (dara) logged in"}));
  // Case does not matter, and the last word matches as a prefix: "ell" finds both ELLIS.ZIP and
  // Ellis.
  EXPECT_EQ(found(*s, w("ell")), (V{"Upload: ELLIS.ZIP in Files/Games", "Dara Ellis (dara) logged in"}))
      << "the last word as typed so far";
  // The words may come in another order than in the text. Dara's login has "logged" but no "sam",
  // so it drops out.
  EXPECT_EQ(found(*s, w("logged sam")), (V{"Sam Okafor (sam) logged in"})) << "every word";
  EXPECT_EQ(found(*s, w("1200")), (V{"Upload: ELLIS.ZIP in Files/Games"})) << "the details too";
  EXPECT_EQ(found(*s, w("dara", "login")), (V{"Dara Ellis (dara) logged in"}));
  // The +01:00 login is 08:10 UTC.
  EXPECT_EQ(found(*s, w("", "login", at("2026-12-14T08:06:00Z").instant)), (V{"Sam Okafor (sam) logged in"}));
  // The upload at exactly 08:40 is left out, while the logins of 08:05 and 08:10 UTC are in.
  EXPECT_EQ(found(*s, w("", "", {}, at("2026-12-14T08:40:00Z").instant)),
            (V{"Sam Okafor (sam) logged in", "Dara Ellis (dara) logged in"}))
      << "the end is excluded";

  // The time comes back in the zone it was written in.
  auto sam = s->Search(w("sam"), 0, 10);
  ASSERT_EQ(sam->size(), 1u);
  // The whole record is compared, so a zone lost on the way through the file would fail here even
  // though the instant stayed right.
  Record want{3, "3-0", at("2026-12-14T09:10:00+01:00"), "login", "Sam Okafor (sam) logged in", "", "", false};
  want.Received = want.Time.instant;  // received when the board said, when not said otherwise
  EXPECT_EQ(sam->at(0), want);

  // Pages: below the last row seen.
  auto first = s->Search({}, 0, 2);
  // The first page holds Seq 5 and 4, so asking below 4 gives 3 and 2. Sam's 08:10 comes ahead of
  // the upload's 08:40 because rows are ordered by Seq, not by time.
  auto next = s->Search({}, first->back().Seq, 2);
  EXPECT_EQ(texts(*next), (V{"Sam Okafor (sam) logged in", "Upload: ELLIS.ZIP in Files/Games"}));

  // Per hour by kind, notes left out.
  auto counts = s->Hourly(at("2026-12-14T00:00:00Z").instant);
  // Hours are numbered from 1970 in UTC. The logins of 08:05 and 08:10 share h8 and make 2, and
  // the page of 23:59 falls in h8 + 15, which is hour 23.
  int64_t h8 = at("2026-12-14T08:00:00Z").instant.time_since_epoch() / 1h;
  EXPECT_EQ(*counts, (std::vector<history::Count>{{h8, "login", 2}, {h8, "upload", 1}, {h8 + 15, "page", 1}}));
}

TEST(HistoryStore, WhatTheSysopTypesIsAlwaysText) {
  testsupport::TempDir dir;
  auto s = Store::Open(dir / "history.db");
  ASSERT_TRUE(s);
  auto rows = day();
  ASSERT_TRUE(s->Add(rows));
  // Operators of the search language have to be taken as plain words. "dara OR sam" finds nothing
  // because no row contains the word "or", and "-dara" still finds Dara's two rows because the
  // dash is mere punctuation. Blanks alone are the same as no words and give all five rows, while
  // a lone "(" is a word that matches nothing.
  struct Case {
    std::string words;
    size_t rows;
  } cases[] = {
      {R"("dara")", 2},  // punctuation, as it is in the text
      {"dara OR sam", 0},        {"NEAR(dara sam)", 0}, {"-dara", 2},  {"dara*", 2}, {"text:dara", 0},
      {"^dara", 2},              {"(", 0},              {"\"", 0},     {"*", 0},     {"'; DROP TABLE alerts; --", 0},
      {"   ", 5},                {"\xff\xfe", 0},       {"dara\tlogged", 1},
  };
  for (const auto& c : cases) {
    auto got = s->Search(w(c.words), 0, 100);
    // An expression the index could not parse would come back as an error, so getting an answer
    // matters here as much as the number of rows.
    ASSERT_TRUE(got) << c.words << ": " << got.error().text();
    EXPECT_EQ(got->size(), c.rows) << c.words;
  }
  // The input is split at blanks, each word is put in quotes with its own quotes doubled, and a
  // star after the last makes it a prefix. So "hi" with its quotes becomes """hi"""*, which the
  // index reads as text.
  EXPECT_EQ(history::MatchExpression(R"(say "hi")"), R"("say" """hi"""*)");
  EXPECT_EQ(*s->Rows(), 5) << "still all there";
}

TEST(HistoryStore, AFirstVersionFileIsBroughtUpToDateWithItsRows) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  ASSERT_TRUE(history::MakeVersion1(path));
  {
    auto db = history::sql::Db::Open(path, false);
    ASSERT_TRUE(db);
    // The rows are inserted in the old layout, which has no board or received column here. One is
    // an alert and the other, with a NULL id, is a note 60,000 ms later, so the upgrade meets both
    // sorts.
    ASSERT_TRUE(db->Exec("INSERT INTO alerts(id, major, minor, at, zone, kind, text, link, details, caught_up) VALUES "
                         "('7-0', 7, 0, 1797206400000, 0, 'login', 'Old Timer (old) logged in', '', '', 0), "
                         "(NULL, NULL, NULL, 1797206460000, 0, 'monitor', 'Back in contact', '', '', 0)"));
  }
  // The second argument is the board's address, which the upgrade gives to rows that have none.
  auto s = Store::Open(path, "https://bbs.example.org");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->Version(), Store::kVersion);
  auto old = s->Search(w("timer"), 0, 10);
  ASSERT_EQ(old->size(), 1u);
  EXPECT_EQ(old->at(0).Board, "https://bbs.example.org") << "the rows before are the board of the place";
  // The old layout did not record arrival, so the upgrade takes the alert's own time for it.
  EXPECT_EQ(old->at(0).Received, old->at(0).Time.instant);
  EXPECT_EQ(found(*s, w("timer")), (std::vector<std::string>{"Old Timer (old) logged in"}));
  auto counts = s->Hourly({});
  ASSERT_EQ(counts->size(), 1u);
  // The old note gets no count, so the single entry stands for the one old login.
  EXPECT_EQ(counts->at(0).N, 1);
  // New rows after the old ones, and the same file opened again is left as it is.
  auto rows = day();
  ASSERT_TRUE(s->Add(rows));
  // The two old rows keep numbers 1 and 2, so paging by Seq still puts new rows after them.
  EXPECT_EQ(rows[0].Seq, 3);
  EXPECT_TRUE(Store::Open(path));
  expectCountsMatchRows(path);
}

TEST(HistoryStore, EachBoardAndEachTimelineKeepsItsOwnNumbersAndAgeGoesByArrival) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  auto s = Store::Open(path);
  ASSERT_TRUE(s);
  auto now = at("2026-12-15T12:00:00Z").instant;
  // Every alert made here has the ID 31-0, so nothing but the board and the timeline can tell two
  // of them apart.
  auto row = [&](const std::string& board, int64_t timeline, const std::string& text) {
    Record r = alert("31-0", "2020-01-01T00:00:00Z", "login", text);  // a board clock years behind
    r.Board = board;
    r.Timeline = timeline;
    r.Received = now;
    return r;
  };
  EXPECT_EQ(*s->Boards(), std::vector<std::string>{});
  Record note{0, "", at("2026-12-15T00:01:00Z"), "monitor", "Lost contact: the board went away", "", "", false};
  note.Board = "https://0.example";
  note.Received = now;
  std::vector<Record> rows = {row("https://b.example", 0, "bravo"), row("https://a.example", 0, "a before the restore"),
                              row("https://a.example", 1, "a after it"), row("https://a.example", 1, "a again"), note};
  // Bravo arrives two hours before the rest, which lets the prunes further down take it alone.
  rows[0].Received = now - 2h;
  ASSERT_TRUE(s->Add(rows));
  EXPECT_EQ(*s->Boards(), (std::vector<std::string>{"https://a.example", "https://b.example"}))
      << "each board once, by its address; a board with notes only holds no alerts";
  EXPECT_EQ(rows[3].Seq, 0) << "the same board, timeline and numbers: the same alert";
  // Five rows were offered and one was a repeat. The note counts as a row.
  EXPECT_EQ(*s->Rows(), 4);
  Query a;
  a.Board = "https://a.example";
  EXPECT_EQ(found(*s, a), (std::vector<std::string>{"a after it", "a before the restore"}));
  // The word occurs in a row of the other board, so words and board must both hold for a row to
  // match.
  a.Words = "bravo";
  EXPECT_EQ(*s->Matches(a), 0);
  auto hour = at("2020-01-01T00:00:00Z").instant.time_since_epoch() / 1h;  // the chart goes by the board's clock
  EXPECT_EQ(*s->Hourly({}, "https://b.example"), (std::vector<history::Count>{{hour, "login", 1}}));
  // One login of b and two of a fall in the same hour. The repeated alert added nothing to the
  // count.
  EXPECT_EQ(*s->Hourly({}), (std::vector<history::Count>{{hour, "login", 3}})) << "every board";
  // One day back from now + 1h is now - 23h, and bravo came at now - 2h, so it stays. By the
  // board's clock of 2020 every alert would go.
  EXPECT_EQ(*s->Prune(now + 1h, 1, 1'000'000), 0) << "kept by when they came, not by the board's clock";
  // The cutoff is now at now - 1h, just after bravo's arrival and before that of the others.
  EXPECT_EQ(*s->Prune(now + 23h, 1, 1'000'000), 1);
  EXPECT_EQ(*s->Boards(), std::vector<std::string>{"https://a.example"}) << "a board whose alerts were pruned is gone";
  // With the cutoff at now + 1h everything left goes: the two alerts of a and the note, which ages
  // by arrival too.
  EXPECT_EQ(*s->Prune(now + 25h, 1, 1'000'000), 3);
  EXPECT_EQ(*s->Boards(), std::vector<std::string>{});
  expectCountsMatchRows(path);
}

// A catch-up brings the night's alerts in one minute: the chart counts each in the hour the board
// gives, but never after it came (a board clock that runs ahead puts no bars in the future), while
// retention still goes by arrival. A file whose counts went by arrival is counted again.
TEST(HistoryStore, TheChartCountsAnAlertWhenTheBoardSaysButNeverAfterItCame) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  // Half past the hour, so that the live case, stamped two seconds earlier, still falls in the
  // same hour as its arrival.
  auto now = at("2026-12-15T12:30:00Z").instant;
  // For times after 1970 this gives the same number as the SQL division by 3600000, so the hours
  // expected here can be compared with the stored ones.
  auto hour = [](base::Instant t) { return std::chrono::floor<std::chrono::hours>(t.time_since_epoch()).count(); };
  // The expected hour is that of the earlier of the two times. clock_ahead says 17:30 but came at
  // 12:30 and counts in hour 12, while caught_up came at 12:30 and counts at 06:00 the day before.
  struct Case {
    std::string kind;
    base::Instant board, received;
    int64_t hour;
  } cases[] = {
      {"old", now - 72h, now - 50h, hour(now - 72h)},  // came two days ago (rows come in order of arrival)
      {"caught_up", now - 30h, now, hour(now - 30h)},
      {"live", now - 2s, now, hour(now)},
      {"clock_ahead", now + 5h, now, hour(now)},
      {"clock_behind", now - 24 * 400h, now, hour(now - 24 * 400h)},
  };
  {
    auto s = Store::Open(path);
    ASSERT_TRUE(s);
    std::vector<Record> rows;
    for (const auto& c : cases) {
      // The kind is used as the text too, so a case can be searched for by its name. The time
      // given here is a placeholder that the next line replaces.
      rows.push_back(alert(std::to_string(rows.size() + 1) + "-0", "2026-01-01T00:00:00Z", c.kind, c.kind));
      rows.back().Time = base::Time{c.board, 0};
      rows.back().Received = c.received;
    }
    Record note{0, "", base::Time{now - 30h, 0}, "monitor", "Back in contact", "", "", false};
    note.Received = now;
    rows.push_back(note);
    ASSERT_TRUE(s->Add(rows));
    std::vector<history::Count> want;
    for (const auto& c : cases) want.push_back({c.hour, c.kind, 1});
    // Hourly sorts by hour and then by kind. live and clock_ahead share an hour, so the kind
    // decides between them and clock_ahead comes first.
    std::sort(want.begin(), want.end(), [](const auto& x, const auto& y) { return std::tie(x.Hour, x.Kind) < std::tie(y.Hour, y.Kind); });
    EXPECT_EQ(*s->Hourly({}), want) << "notes are not counted";
    // The cutoff is now - 1h. "old" came 50 hours ago and goes; caught_up is stamped 30 hours ago
    // but came just now, so it stays.
    EXPECT_EQ(*s->Prune(now + 23h, 1, 1'000'000), 1) << "only what came more than a day before";
    EXPECT_EQ(found(*s, w("old")), std::vector<std::string>{});
    EXPECT_EQ(found(*s, w("caught_up")), std::vector<std::string>{"caught_up"});
    // Pruning the last alert of an hour and kind takes its count away entirely and leaves no entry
    // of zero.
    EXPECT_EQ(s->Hourly({})->size(), std::size(cases) - 1);
  }
  expectCountsMatchRows(path);

  // The file as the version before this one left it: the same layout, its counts by arrival.
  {
    auto db = history::sql::Db::Open(path, false);
    ASSERT_TRUE(db);
    // Counted by arrival, caught_up sits 30 hours later than it should. Setting user_version back
    // marks the file as an older one, so that the next Open has to count again from the rows.
    ASSERT_TRUE(db->Exec("DELETE FROM hourly; INSERT INTO hourly SELECT received / 3600000, kind, board, count(*) "
                         "FROM alerts WHERE id IS NOT NULL GROUP BY 1, 2, 3; PRAGMA user_version = 3;"));
  }
  auto s = Store::Open(path);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->Version(), Store::kVersion);
  // The question starts at 06:30, yet the count kept for the hour from 06:00 is included, so the
  // start is taken down to its whole hour. clock_behind lies 400 days back and is left out.
  EXPECT_EQ(s->Hourly(now - 30h)->front(), (history::Count{hour(now - 30h), "caught_up", 1}));
  expectCountsMatchRows(path);
}

// A batch the database refuses comes back with SQLite's own words, from a store that was moved
// since its statements were made (as every store is, returned by Open and held by the writer).
TEST(HistoryStore, ARefusedBatchSaysWhy) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  std::optional<Store> s;
  s.emplace(std::move(*Store::Open(path)));
  auto other = history::sql::Db::Open(path, false);
  ASSERT_TRUE(other);
  // A second connection plants the trigger, which makes SQLite refuse every insert into alerts
  // with this message. The store's own statements were prepared before it existed.
  ASSERT_TRUE(other->Exec("CREATE TRIGGER refuse BEFORE INSERT ON alerts BEGIN SELECT RAISE(ABORT, 'no alerts today'); END"));
  std::vector<Record> rows = {alert("1-0", "2026-12-14T08:05:00Z", "login", "refused")};
  auto added = s->Add(rows);
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().text().find("no alerts today"), std::string::npos) << added.error().text();
  // A refused row keeps Seq 0, so the caller cannot take it for one that was written.
  EXPECT_EQ(rows[0].Seq, 0);
}

TEST(HistoryStore, PruningByAgeAndByRowsKeepsTheCountsTrue) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  auto s = Store::Open(path);
  ASSERT_TRUE(s);
  // Two alerts an hour for ten days.
  std::vector<Record> rows;
  auto start = at("2026-12-01T00:00:00Z").instant;
  // 480 half hours make the ten days, and every third alert is an upload, so hours hold different
  // mixes of kinds. Received is left out, which makes age follow Time.
  for (int i = 0; i < 480; ++i) {
    Record r;
    r.ID = std::to_string(i + 1) + "-0";
    r.Time = base::Time{start + i * 30min, 0};
    r.Kind = i % 3 ? "login" : "upload";
    r.Text = "alert " + std::to_string(i);
    rows.push_back(r);
  }
  ASSERT_TRUE(s->Add(rows));
  // Ten days on is 11 December, and seven days back from there is the 4th. The 1st, 2nd and 3rd go
  // with 48 alerts each, 144 in all, and 480 - 144 leaves 336.
  auto now = start + 10 * 24h;
  auto gone = s->Prune(now, 7, 1'000'000);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 144) << "three days of 48";
  EXPECT_EQ(*s->Rows(), 336);
  expectCountsMatchRows(path);
  // Nothing is too old any more, so the row limit does the work: 336 - 100 = 236 of the oldest go.
  gone = s->Prune(now, 7, 100);
  EXPECT_EQ(*gone, 236);
  EXPECT_EQ(found(*s, {}).front(), "alert 479") << "the newest stay";
  EXPECT_EQ(found(*s, {}).size(), 100u);
  EXPECT_EQ(found(*s, w("alert")).size(), 100u) << "and the word index follows";
  expectCountsMatchRows(path);
  // Pruning again with the same limits has to find nothing to do.
  EXPECT_EQ(*s->Prune(now, 7, 100), 0);
}

// Days are the sysop's calendar days: the day the clocks change has 23 or 25 hours.
class HistoryRetention : public testsupport::InZone {};

TEST_F(HistoryRetention, DaysAreCalendarDaysInLocalTime) {
  // Spring: now is 10:00 UTC and noon the day before was 11:00 UTC, 23 hours back, which separates
  // 10:30 from 11:30. A flat 24 hours would put the cutoff at 10:00 UTC and keep the pruned row.
  // Autumn is the reverse: the day has 25 hours, the cutoff is 10:00 UTC, and a flat 24 hours
  // would lose the kept row of 10:30.
  struct Case {
    const char* when;
    std::string now, kept, pruned;  // an alert received just within the day before, one just past it
  };
  // Europe/Berlin's clocks go forward on 29 March 2026 and back on 25 October 2026.
  const Case cases[] = {
      {"spring", "2026-03-29T12:00:00+02:00", "2026-03-28T12:30:00+01:00", "2026-03-28T11:30:00+01:00"},
      {"autumn", "2026-10-25T12:00:00+01:00", "2026-10-24T12:30:00+02:00", "2026-10-24T11:30:00+02:00"},
      {"a plain day", "2026-12-15T12:00:00+01:00", "2026-12-14T12:30:00+01:00", "2026-12-14T11:30:00+01:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    testsupport::TempDir dir;
    auto s = Store::Open(dir / "history.db");
    ASSERT_TRUE(s);
    std::vector<Record> rows{alert("1-0", c.pruned, "login", "pruned"), alert("2-0", c.kept, "login", "kept")};
    ASSERT_TRUE(s->Add(rows));
    ASSERT_TRUE(s->Prune(at(c.now), 1, 1'000'000));  // the zone's at: an instant
    EXPECT_EQ(found(*s, {}), std::vector<std::string>{"kept"});
  }
}

TEST(HistoryWriter, WritesInBatchesAndNeverSavesAPlaceAheadOfIt) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  std::vector<std::string> notes;
  {
    // The hour is the batch time, so within the test nothing is written by itself: Flush, Now and
    // the writer's end are what bring rows to the file. The 90 and the million are the days and
    // rows to keep.
    history::Writer w({path, 90, 1'000'000, 1h, [&](const base::Sentence& n) { notes.push_back(n.english); }});
    protocol::Alert a{"1-0", "2026-12-14T08:05:00Z", "login", "first", "/users/dara", R"({"node":3})"};
    w.Alert(a, true, base::now(), "");
    w.Flush();
    EXPECT_EQ(w.Place("1-0"), "1-0") << "written: the place may move";
    // The next batch waits its hour: until then the place stays before it.
    w.Alert({"2-0", "not a time", "page", "second", "", ""}, false, at("2026-12-15T10:00:00Z"), "1-0");
    w.Note("Back in contact", at("2026-12-15T10:00:01Z"));
    w.Alert({"3-0", "2026-12-15T10:00:02Z", "page", "third", "", ""}, false, base::now(), "2-0");
    // Alert 2-0 is the first one waiting and was handed over with the place 1-0 before it. A
    // restart from 2-0 would lose it, so the answer is 1-0 although 3-0 was asked for.
    EXPECT_EQ(w.Place("3-0"), "1-0");
    EXPECT_TRUE(history::WriterProbe::Working(w));
    // Before a sleep the batch is written without waiting its time, and without waiting here.
    w.Now();
    EXPECT_TRUE(testsupport::eventually([&] { return w.Place("3-0") == "3-0"; }));
    w.Alert({"4-0", "2026-12-15T10:00:03Z", "page", "fourth", "", ""}, false, base::now(), "3-0");
  }  // written as the writer goes
  EXPECT_TRUE(notes.empty());
  auto s = Store::Open(path);
  auto rows = s->Search({}, 0, 10);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ(rows->at(0).Text, "fourth");
  // With the newest gone, the places below are 0 for the third alert, 1 for the note, 2 for the
  // second and 3 for the first.
  rows->erase(rows->begin());
  Record note{3, "", at("2026-12-15T10:00:01Z"), "monitor", "Back in contact", "", "", false};
  note.Received = note.Time.instant;
  EXPECT_EQ(rows->at(1), note);
  EXPECT_EQ(rows->at(2).Time, at("2026-12-15T10:00:00Z")) << "a board time that is no time: when it came";
  Record first{1, "1-0", at("2026-12-14T08:05:00Z"), "login", "first", "/users/dara", R"({"node":3})", true};
  EXPECT_GT(rows->at(3).Received, first.Time.instant + 24h) << "received when it came, not when the board said";
  // The arrival was taken from the real clock, so it is copied over to let the other fields be
  // compared exactly.
  first.Received = rows->at(3).Received;
  EXPECT_EQ(rows->at(3), first);

  // An alert asked for again after a restart is kept once, however its numbers are written.
  history::Writer again({path, 90, 1'000'000, 0ms, {}});
  again.Alert({"3-0", "2026-12-15T10:00:02Z", "page", "third", "", ""}, true, base::now(), "2-0");
  // 003-00 is the same pair of numbers as 3-0, and alerts are matched by their numbers, not by the
  // text of the ID.
  again.Alert({"003-00", "2026-12-15T10:00:02Z", "page", "third", "", ""}, true, base::now(), "3-0");
  again.Flush();
  EXPECT_EQ(*Store::Open(path)->Rows(), 5);
}

// A writer idle past its batch time is woken by the next alert, which it writes without being
// asked (alerts that keep coming wake it only once a batch).
TEST(HistoryWriter, AnIdleWriterWritesTheNextAlertUnasked) {
  testsupport::TempDir dir;
  history::Writer w({dir / "history.db", 90, 1'000'000, 20ms, {}});
  std::string place;
  for (const char* id : {"1-0", "2-0"}) {
    // Waiting for the writer to be idle first makes sure that the alert is what wakes it. The
    // second round shows that it goes back to waiting properly after a batch.
    ASSERT_TRUE(testsupport::eventually([&] { return history::WriterProbe::Idle(w); })) << id;
    w.Alert({id, "2026-12-15T10:00:00Z", "page", "a", "", ""}, false, base::now(), place);
    place = id;
    EXPECT_TRUE(testsupport::eventually([&] { return w.Place(id) == id; })) << id;
  }
}

// Several boards: an alert waiting to be written holds back its own board's place only, and each
// row is kept under its board.
TEST(HistoryWriter, EachBoardsAlertsHoldBackOnlyItsOwnPlace) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  history::Writer w({path, 90, 1'000'000, 1h, {}});
  // The last argument names the board and its timeline. The place before the alert is 6-0, and
  // that is what a is held at until the batch is written.
  w.Alert({"7-0", "2026-12-15T10:00:00Z", "page", "a", "", ""}, false, base::now(), "6-0", {"https://a.example", 0});
  EXPECT_EQ(w.Place("7-0", "https://a.example"), "6-0");
  EXPECT_EQ(w.Place("1-0", "https://b.example"), "1-0") << "nothing of b waits";
  w.Alert({"7-0", "2026-12-15T10:00:01Z", "page", "b", "", ""}, false, base::now(), "1-0", {"https://b.example", 2});
  EXPECT_EQ(w.Place("7-0", "https://b.example"), "1-0");
  // Without an address the question is about the empty board, which is tracked apart from a and b.
  EXPECT_EQ(w.Place("7-0"), "7-0") << "nothing of no board waits";
  w.Flush();
  EXPECT_EQ(w.Place("7-0", "https://a.example"), "7-0");
  EXPECT_EQ(w.Place("7-0", "https://b.example"), "7-0");
  auto s = Store::Open(path);
  auto rows = s->Search({}, 0, 10);
  ASSERT_EQ(rows->size(), 2u) << "the same number from two boards is two alerts";
  EXPECT_EQ(rows->at(0).Board, "https://b.example");
  EXPECT_EQ(rows->at(0).Timeline, 2);
  EXPECT_EQ(rows->at(1).Board, "https://a.example");
}

TEST(HistoryWriter, ADamagedFileIsMovedAsideAndARefusingDiskTurnsTheHistoryOff) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  // Two pages of x have no SQLite header, so the file is refused as not a database at all.
  testsupport::writeFile(path, std::string(8192, 'x'));
  // Notes are said from the writer's side while the test looks at the list, so both take this
  // lock.
  std::mutex mu;
  std::vector<std::string> notes;
  auto note = [&](const base::Sentence& n) {
    std::lock_guard l(mu);
    notes.push_back(n.english);
  };
  {
    history::Writer w({path, 90, 1'000'000, 0ms, note});
    w.Alert({"1-0", "2026-12-14T08:05:00Z", "login", "after the damage", "", ""}, false, base::now(), "");
    w.Flush();
    EXPECT_TRUE(history::WriterProbe::Working(w));
  }
  // The writer has ended by now, so the list can be read without the lock.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], path + " could not be read (file is not a database); it was moved to " + path +
                          ".bad and a new history started");
  EXPECT_EQ(testsupport::readFile(path + ".bad"), std::string(8192, 'x'));
  auto reopened = Store::Open(path);
  EXPECT_EQ(found(*reopened, w("damage")).size(), 1u);

  notes.clear();
  // The directory "gone" does not exist, so the file can be neither opened nor made, and there is
  // nothing to move aside.
  std::string nowhere = dir / "gone/history.db";
  history::Writer w({nowhere, 90, 1'000'000, 0ms, note});
  w.Alert({"2-0", "", "login", "x", "", ""}, false, base::now(), "1-0");
  w.Alert({"3-0", "", "login", "y", "", ""}, false, base::now(), "2-0");
  w.Flush();
  EXPECT_FALSE(history::WriterProbe::Working(w));
  EXPECT_EQ(w.Place("3-0"), "3-0") << "a history that is off holds nothing back";
  // The writer says so after it turned off, which an alert may see first.
  ASSERT_TRUE(testsupport::eventually([&] {
    std::lock_guard l(mu);
    return !notes.empty();
  }));
  // Declared after the writer, this lock is released before the writer's destructor runs, so a
  // note said during shutdown would not wait for it forever.
  std::lock_guard l(mu);
  ASSERT_EQ(notes.size(), 1u) << "said once";
  EXPECT_TRUE(notes[0].starts_with("The history is off until the monitor starts again: could not open " + nowhere))
      << notes[0];
}

// Whoever forgets its questions (a pane that goes) is called back no more once Forget returns:
// the job under way has ended. The reader answers the next questions as before.
TEST(HistoryReader, ForgetReturnsOnlyOnceTheJobUnderWayHasEnded) {
  testsupport::TempDir dir;
  history::Reader r(dir / "history.db");
  std::atomic<bool> started = false, release = false, done = false;
  r.Ask("first", [&](Store*, const base::Error*) {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
  });
  ASSERT_TRUE(testsupport::eventually([&] { return started.load(); }));
  // Forget blocks this thread until the job has ended, so the job has to be let go from another
  // one. The jthread joins by itself at the end of the test.
  std::jthread releaser([&] { release = true; });
  r.Forget();
  EXPECT_TRUE(done) << "the job under way ended before Forget returned";
  // The flag is used a second time: it is true by now, and the new job turning it false is the
  // sign that it ran.
  r.Ask("third", [&](Store*, const base::Error*) { release = false; });
  EXPECT_TRUE(testsupport::eventually([&] { return !release.load(); })) << "the reader still answers";
}

TEST(HistoryReader, AnswersOnItsThreadAndTheNewestSearchReplacesAWaitingOne) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  history::Reader r(path);
  std::mutex mu;
  std::vector<std::string> answers;
  auto ask = [&](const std::string& tag, const std::string& words) {
    // The words are copied because the job runs after ask has returned. Without a store the job
    // gets a null pointer and the error that says why, so either way a question is answered.
    r.Ask(tag, [&, words](Store* s, const base::Error* e) {
      std::lock_guard l(mu);
      answers.push_back(s ? std::to_string(s->Search(w(words), 0, 10)->size()) : "error: " + e->text());
    });
  };
  ask("search", "dara");
  ASSERT_TRUE(testsupport::eventually([&] {
    std::lock_guard l(mu);
    return answers.size() == 1;
  }));
  EXPECT_TRUE(answers[0].starts_with("error: could not open " + path)) << answers[0];
  EXPECT_FALSE(testsupport::exists(path)) << "a reader never makes the file";

  auto s = Store::Open(path);
  auto rows = day();
  ASSERT_TRUE(s->Add(rows));
  {
    // Held while the next questions are asked, so that they wait together.
    std::unique_lock hold(mu);
    // This job stops the reader at the lock held here, so the three questions below queue up
    // behind it. "d" and "dara" share a tag and the later takes the earlier's place; "chart" has
    // its own tag and waits alongside.
    r.Ask("block", [&](Store*, const base::Error*) { std::lock_guard l(mu); });
    ask("search", "d");
    ask("search", "dara");
    ask("chart", "sam");
  }
  ASSERT_TRUE(testsupport::eventually([&] {
    std::lock_guard l(mu);
    return answers.size() == 3;
  }));
  EXPECT_EQ(answers[1], "2") << "only the newest search";
  // A search for "d" would have found two rows as well, so this third answer is the real proof:
  // had "d" run, its 2 would stand here instead of the 1 for "sam".
  EXPECT_EQ(answers[2], "1");

  // The writer moved the file aside and started another: the next question reads the new one.
  ASSERT_EQ(::rename(path.c_str(), (path + ".bad").c_str()), 0);
  auto fresh = Store::Open(path);
  std::vector<Record> one = {alert("1-0", "2026-12-15T02:00:00Z", "login", "Dara again")};
  ASSERT_TRUE(fresh->Add(one));
  ask("search", "dara");
  ASSERT_TRUE(testsupport::eventually([&] {
    std::lock_guard l(mu);
    return answers.size() == 4;
  }));
  // The file moved aside would have answered 2, so a 1 shows that the reader did not stay with the
  // file it had open.
  EXPECT_EQ(answers[3], "1");
}

TEST(HistoryExport, TheSearchsRowsAsRFC4180Bytes) {
  testsupport::TempDir dir;
  auto s = Store::Open(dir / "history.db");
  ASSERT_TRUE(s);
  auto rows = day();
  rows.push_back(alert("5-0", "2026-12-15T01:00:00-05:00", "notice", "=HYPERLINK(\"http://x\",\"y\")", R"({"a":"b,c"})"));
  rows.push_back(alert("6-0", "2026-12-15T01:30:00Z", "notice", "two\nlines, and \"quotes\" – ünïcode"));
  ASSERT_TRUE(s->Add(rows));
  std::string path = dir / "out.csv";
  // Progress is told as rows done and rows in all. Returning true goes on, and returning false
  // cancels the export.
  std::vector<std::pair<int64_t, int64_t>> told;
  auto progress = [&](int64_t done, int64_t total) {
    told.emplace_back(done, total);
    return true;
  };
  ASSERT_TRUE(history::Export(*s, w("", "notice"), path, progress));
  // Rows come newest first and end in CRLF, while the line break inside a text stays a bare LF
  // within quotes. A text starting with "=" gets an apostrophe in front so that a spreadsheet
  // shows it and does not run it. The time keeps the zone it was written in.
  EXPECT_EQ(testsupport::readFile(path),
            "time,kind,text,link,details,id,caught_up\r\n"
            "2026-12-15T01:30:00Z,notice,\"two\nlines, and \"\"quotes\"\" – ünïcode\",,,6-0,no\r\n"
            "2026-12-15T01:00:00-05:00,notice,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",,\"{\"\"a\"\":\"\"b,c\"\"}\",5-0,no\r\n");
  EXPECT_EQ(told.back(), std::make_pair(int64_t{2}, int64_t{2}));
  EXPECT_FALSE(testsupport::exists(path + ".part"));

  // Every row, in pages; and a cancel leaves nothing behind, not even the old file changed.
  std::vector<Record> many;
  // All 4500 have the same time, so paging by time would skip or repeat rows; Seq is what tells
  // them apart. With the seven rows from before they make 4507.
  for (int i = 0; i < 4500; ++i) many.push_back(alert(std::to_string(100 + i) + "-0", "2026-12-15T02:00:00Z", "login", "row"));
  ASSERT_TRUE(s->Add(many));
  told.clear();
  ASSERT_TRUE(history::Export(*s, {}, path, progress));
  std::string all = testsupport::readFile(path);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 4507 + 1) << "the header, the rows, the line inside one";
  EXPECT_GE(told.size(), 3u) << "told as it went";
  EXPECT_EQ(told.back(), std::make_pair(int64_t{4507}, int64_t{4507}));
  // The export stops at the first report of 2000 rows or more, after part of the output was
  // produced but before the end.
  auto cancel = history::Export(*s, {}, path, [](int64_t done, int64_t) { return done < 2000; });
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().text(), "cancelled");
  // The rows go to a .part file that takes the real name once complete, so the earlier export is
  // still there byte for byte.
  EXPECT_EQ(testsupport::readFile(path), all);
  EXPECT_FALSE(testsupport::exists(path + ".part"));
}

TEST(HistoryExport, AFormulaBehindBlanksOrInvisibleCharactersIsStillDisarmedAndNULsAreDropped) {
  // Blanks and invisible characters in front are looked past, and if =, +, - or @ follows,
  // full-width "=" included, the apostrophe goes before the whole text. NULs are dropped first, so
  // "\0=1" is seen as "=1". Blanks alone, or a letter before the sign as in "é=1", need nothing.
  // The cases with a NUL give their length because the literal would otherwise end there.
  struct Case {
    std::string text, field;
  } cases[] = {
      {"=1+1", "'=1+1"},
      {" =1+1", "' =1+1"},
      {"\u200B=1+1", "'\u200B=1+1"},
      {"\uFEFF@SUM(A1)", "'\uFEFF@SUM(A1)"},
      {"\uFF1D1+1", "'\uFF1D1+1"},
      {"\u3000\u00A0 -2", "'\u3000\u00A0 -2"},
      {"\n+1", "\"'\n+1\""},
      {std::string("\0=1", 3), "'=1"},
      {std::string("a\0b", 3), "ab"},
      {"plain - text", "plain - text"},
      {" \u200B", " \u200B"},
      {"\u00E9=1", "\u00E9=1"},
  };
  for (const auto& c : cases) {
    Record r;
    r.Text = c.text;
    std::string line = history::CsvLine(r);
    // The time and the kind come first, so the text starts after the second comma. It ends at the
    // next ",," because the link and details are empty, which means that a case's text must not
    // contain ",," itself.
    size_t start = line.find(',', line.find(',') + 1) + 1;
    std::string field = line.substr(start, line.find(",,", start) - start);
    EXPECT_EQ(field, c.field) << c.text;
  }
}

TEST(HistoryExport, ThePartFileIsOwnerOnlyAndNeverWrittenThroughALink) {
  testsupport::TempDir dir;
  auto s = Store::Open(dir / "history.db");
  ASSERT_TRUE(s);
  auto rows = day();
  ASSERT_TRUE(s->Add(rows));
  std::string victim = dir / "victim";
  testsupport::writeFile(victim, "precious");
  std::string path = dir / "out.csv";
  // The link sits exactly where the export puts its unfinished file. Opening that name without
  // care would write over the victim.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".part").c_str()), 0);
  ::umask(0022);
  ASSERT_TRUE(history::Export(*s, {}, path, [](int64_t, int64_t) { return true; }));
  EXPECT_EQ(testsupport::readFile(victim), "precious");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A umask of 0022 would let a file be made as 0644, so the 0600 has to come from the export
  // itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(testsupport::readFile(path).find("Sam Okafor"), std::string::npos);
}

namespace {

// Collects what a writer says, from whichever thread it says it. The function from fn holds a
// pointer to this object, so declare it before the writer, which is then destroyed first.
struct Notes {
  std::mutex mu;
  std::vector<std::string> said;
  std::function<void(const base::Sentence&)> fn() {
    return [this](const base::Sentence& n) {
      std::lock_guard l(mu);
      said.push_back(n.english);
    };
  }
  // Returns a copy made under the lock, so the caller can look at it while the writer goes on.
  std::vector<std::string> all() {
    std::lock_guard l(mu);
    return said;
  }
};

// The sizes are given in bytes and filled with one-byte letters. The number n makes both the ID
// and the link, so alerts sent in order have rising IDs.
protocol::Alert big(int n, size_t textBytes, size_t detailBytes) {
  return {std::to_string(n) + "-0", "2026-12-14T08:05:00Z", "upload", std::string(textBytes, 'x'), "/files/" + std::to_string(n),
          std::string(detailBytes, 'd')};
}

}  // namespace

// Whatever is found in the history's place is moved aside whole, as it was found, and a new history
// started: never written into, never followed, never taken over.
TEST(HistoryWriter, WhateverIsInTheHistorysPlaceIsMovedAsideAsItWasFound) {
  testsupport::TempDir dir;
  std::string damaged;
  {
    std::string good = dir / "good.db";
    {
      auto s = Store::Open(good);
      std::vector<Record> rows;
      for (int i = 0; i < 2000; ++i) rows.push_back(alert(std::to_string(i + 1) + "-0", "2026-12-14T08:05:00Z", "login",
                                                          "someone logged in " + std::to_string(i)));
      ASSERT_TRUE(s->Add(rows));
    }  // closed: the log is in the file
    damaged = testsupport::readFile(good);
    ASSERT_GT(damaged.size(), 40'000u);
    // Random bytes over the middle third of its pages: the header and the schema are whole.
    std::mt19937 rng(34);
    size_t pages = damaged.size() / 4096;
    // Whole pages of 4096 bytes are overwritten. Of 12 pages, counted from 0, these are 4 to 7.
    // Page 0 stays good, so the file still opens as a database and the damage has to be found by
    // reading further.
    for (size_t i = pages / 3 * 4096; i < pages * 2 / 3 * 4096; ++i) damaged[i] = static_cast<char>(rng());
  }
  std::string foreign;
  {
    std::string made = dir / "foreign.db";
    auto db = history::sql::Db::Open(made, true);
    ASSERT_TRUE(db->Exec("CREATE TABLE people(name TEXT); INSERT INTO people VALUES ('Dara')"));
    // Closes the connection, so that the bytes read next are the complete file.
    db = {};
    foreign = testsupport::readFile(made);
  }
  std::string target = dir / "someone's file";
  testsupport::writeFile(target, "not the monitor's");

  struct Case {
    const char* what;
    // plant puts something in the history's place before the writer starts, and movedAside looks
    // at what ended up under .bad. Both return void, which the ASSERT macros inside them need.
    std::function<void(const std::string& path)> plant;
    std::string why;
    std::function<void(const std::string& bad)> movedAside;
  };
  auto sameBytes = [](const std::string& bytes) {
    return [bytes](const std::string& bad) {
      struct stat st {};
      // lstat does not follow links, so a link to a file with the same bytes would not pass for
      // the file itself.
      ASSERT_EQ(::lstat(bad.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // Compared inside EXPECT_TRUE so that a failure does not print the whole file.
      EXPECT_TRUE(testsupport::readFile(bad) == bytes) << "not the file as it was found";
    };
  };
  auto theLink = [](const std::string& to) {
    return [to](const std::string& bad) {
      char buf[4096];
      // readlink does not end its result with a NUL, so the length it returns is what marks the
      // end. It gives -1 when the name is not a link, which the next check catches.
      ssize_t n = ::readlink(bad.c_str(), buf, sizeof buf);
      ASSERT_GT(n, 0) << "the link itself is moved";
      EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), to);
    };
  };
  const std::string notAFile = "it is not a regular file";
  const std::vector<Case> cases = {
      {"damaged middle pages", [&](const std::string& p) { testsupport::writeFile(p, damaged); },
       "database disk image is malformed", sameBytes(damaged)},
      {"another program's database", [&](const std::string& p) { testsupport::writeFile(p, foreign); },
       "it is not a history of this monitor", sameBytes(foreign)},
      {"a directory",
       [](const std::string& p) {
         ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
         testsupport::writeFile(p + "/inside", "kept");
       },
       notAFile, [](const std::string& bad) { EXPECT_EQ(testsupport::readFile(bad + "/inside"), "kept"); }},
      {"a link to a file", [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }, notAFile,
       theLink(target)},
      {"a link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }, notAFile,
       theLink("/dev/null")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case keeps its history.db and .bad apart from those of the others.
    std::string path = dir / c.what;
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    path += "/history.db";
    c.plant(path);
    Notes notes;
    {
      history::Writer w({path, 90, 1'000'000, 0ms, notes.fn()});
      w.Alert({"1-0", "2026-12-14T08:05:00Z", "login", "after the damage", "", ""}, false, base::now(), "");
      w.Flush();
      EXPECT_TRUE(history::WriterProbe::Working(w));
    }
    EXPECT_EQ(notes.all(), std::vector<std::string>{path + " could not be read (" + c.why + "); it was moved to " +
                                                    path + ".bad and a new history started"});
    c.movedAside(path + ".bad");
    auto s = Store::Open(path);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(found(*s, {}), std::vector<std::string>{"after the damage"});
  }
  EXPECT_EQ(testsupport::readFile(target), "not the monitor's") << "a link's target is left alone";
}

TEST(HistoryWriter, BigAlertsAreCutAndTheQueueIsBoundedInBytesWithoutLosingAnything) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  Notes notes;
  // A writer that writes only when told: what comes meanwhile waits in memory.
  history::Writer w({path, 90, 1'000'000, 1h, notes.fn()});
  size_t perRow = history::kMaxText + history::kMaxDetails;
  // Ten fewer than the limit would hold if alerts took up no more than their text and details. The
  // loop runs to fits + 20, ten beyond that figure, so some alerts are sure to find no room.
  int fits = static_cast<int>(history::kMaxQueuedBytes / perRow) - 10;
  std::string place;
  for (int i = 1; i <= fits + 20; ++i) {
    auto a = big(i, 100'000, 1'000'000);
    w.Alert(a, false, base::now(), place);
    place = a.ID;
  }
  // The first alert was handed over with an empty place before it, and it is still waiting.
  EXPECT_EQ(w.Place(place), "") << "nothing written yet";
  // Room blocks until the queue has drained, so it needs its own thread while this one flushes. If
  // it were not woken, the join below would hang.
  std::thread link([&] { w.Room(); });  // waits until there is room again
  w.Flush();
  link.join();
  EXPECT_TRUE(history::WriterProbe::Working(w));
  // What did not fit was not kept, and the place stays before it until the next start.
  std::string firstHeld = w.Place(place);
  EXPECT_NE(firstHeld, place);
  auto s = Store::OpenExisting(path);
  int64_t rows = *s->Rows();
  EXPECT_GT(rows, fits - 20);
  // IDs count up from 1, so with no gaps the last alert kept has the number of rows as its ID. A
  // later alert kept after a dropped one would make the two differ.
  EXPECT_EQ(firstHeld, std::to_string(rows) + "-0") << "the place is the last alert kept, in order";
  auto newest = s->Search({}, 0, 1);
  ASSERT_EQ(newest->size(), 1u);
  // The mark for the cut counts towards the limit: its three bytes are inside kMaxText, not added
  // to it.
  EXPECT_EQ(newest->at(0).Text.size(), history::kMaxText);
  EXPECT_TRUE(newest->at(0).Text.ends_with("\u2026")) << "marked as cut";
  EXPECT_LE(newest->at(0).Details.size(), history::kMaxDetails);
  EXPECT_TRUE(newest->at(0).Details.ends_with("\u2026"));
  EXPECT_TRUE(notes.all().empty());
}

TEST(HistoryWriter, AFinishCutShortLeavesThePlaceBeforeTheFirstAlertNotWritten) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  std::string place;
  int sent = 0;
  {
    history::Writer w({path, 90, 1'000'000, 1h, {}});
    w.Alert(big(++sent, 10, 10), false, base::now(), place);
    w.Flush();
    place = "1-0";
    ASSERT_EQ(w.Place(place), "1-0");
    // 1499 alerts of about 20,000 bytes make some 30 MB, enough for the final write to be still
    // under way when time runs out.
    for (; sent < 1500;) {
      auto a = big(++sent, 4000, 16000);
      w.Alert(a, false, base::now(), place);
      place = a.ID;
    }
    w.Finish(std::chrono::steady_clock::now());  // no time at all: whatever was under way is given up
    std::string saved = w.Place(place);
    auto s = Store::OpenExisting(path);
    int64_t rows = *s->Rows();
    // How much was written depends on timing and may be one row or all 1500. What has to hold in
    // each case is that the place and the number of rows agree.
    EXPECT_EQ(saved, std::to_string(rows) + "-0") << "nothing ahead of the history, nothing behind it";
    auto ids = s->Search({}, 0, 2000);
    ASSERT_EQ(ids->size(), static_cast<size_t>(rows));
    // Newest first, row i has the ID rows - i, so a gap or a row out of order shows up here.
    for (int64_t i = 0; i < rows; ++i) EXPECT_EQ(ids->at(static_cast<size_t>(i)).ID, std::to_string(rows - i) + "-0");
  }
}

TEST(HistoryWriter, TheFileStaysWithinItsSizeKeepingTheNewest) {
  testsupport::TempDir dir;
  std::string path = dir / "history.db";
  // 2 MiB. The 600 alerts of about 21,000 bytes come to some 12.6 MB, six times as much.
  constexpr int64_t kLimit = 2 << 20;
  history::Writer w({path, 90, 1'000'000, 0ms, {}, kLimit});
  for (int i = 1; i <= 600; ++i) {
    w.Alert(big(i, 1000, 20'000), false, base::now(), "");
    // A flush every 50 alerts writes about 1 MB at a time, so the limit has to be enforced again
    // and again and not once at the end.
    if (i % 50 == 0) w.Flush();
  }
  w.Flush();
  auto s = Store::OpenExisting(path);
  EXPECT_LE(*s->UsedBytes(), kLimit);
  auto newest = s->Search({}, 0, 1);
  EXPECT_EQ(newest->at(0).ID, "600-0");
  EXPECT_LT(*s->Rows(), 600);
  // Rows dropped for size have to leave the hourly counts too, just as those dropped for age do.
  expectCountsMatchRows(path);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Deleting rows in SQLite leaves free pages inside the file, so the file has to give them back
  // to stay under 3 MiB, the limit and half as much again.
  EXPECT_LE(st.st_size, kLimit + kLimit / 2) << "the file, not only its rows";
}

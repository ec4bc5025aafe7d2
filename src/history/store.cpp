/*
 * Keeps alerts and notes in three tables that change together: the rows, a full-text index whose
 * rowid is the row's seq, and alert counts per hour, kind and board. Adding and dropping each run
 * in one transaction, so that the counts follow the rows; the chart and the list of boards read
 * those counts alone. Both kinds of pruning come down to one seq bound, up to which everything
 * goes. Statements used for every batch are prepared at opening, and a store opened for reading
 * gets just the two that measure the file.
 */
#include "history/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <span>
#include <tuple>

#include "base/text.h"
#include "protocol/protocol.h"

namespace history {

namespace {

// The SQL in drop() writes this number out by hand; the two must stay equal, or counts would be
// taken off the wrong hour.
constexpr int64_t kHourMs = 3'600'000;

// readRow takes these by position, 0 to 11: a column added or moved here has to be added or moved
// there too.
const char* const kColumns =
    "a.seq, a.id, a.at, a.zone, a.kind, a.text, a.link, a.details, a.caught_up, a.board, a.timeline, a.received";

int64_t toMs(base::Instant t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }
base::Instant fromMs(int64_t ms) { return base::Instant(std::chrono::milliseconds(ms)); }

// The hour the chart counts an alert in: when the board says it happened, but never after it came
// (the same as the counts' migration says in SQL).
int64_t chartHour(int64_t at, int64_t received) { return std::min(at, received) / kHourMs; }

// Needs a statement standing on a row selected with kColumns. The texts are copied into the
// record, since SQLite's own are gone at the next step.
Record readRow(const sql::Stmt& s) {
  Record r;
  r.Seq = s.Int(0);
  // Add stores an empty identifier as NULL; here it turns back into an empty one.
  r.ID = s.Null(1) ? "" : std::string(s.Text(1));
  r.Time = base::Time{fromMs(s.Int(2)), static_cast<int>(s.Int(3))};
  r.Kind = s.Text(4);
  r.Text = s.Text(5);
  r.Link = s.Text(6);
  r.Details = s.Text(7);
  r.CaughtUp = s.Int(8) != 0;
  r.Board = s.Text(9);
  r.Timeline = s.Int(10);
  r.Received = fromMs(s.Int(11));
  return r;
}

}  // namespace

// Splits at spaces, tabs and line ends, then puts each word in quotes, which makes it a plain
// string to the full-text syntax. The words: say "hi" become: "say" """hi"""* where the quotes
// inside the second word are doubled and the star stands outside the closing quote.
std::string MatchExpression(const std::string& words) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : words) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!cur.empty()) tokens.push_back(std::exchange(cur, {}));
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out += '"';
    for (char c : tokens[i]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
    if (i + 1 == tokens.size()) out += '*';
  }
  return out;
}

// The statements are prepared once the connection is in the store. They belong to SQLite's handle,
// not to the Db object around it, so they stay good when the store is moved out to the caller.
base::Result<Store> Store::Open(const std::string& path, const std::string& board) {
  auto db = schema::Open(path, board);
  if (!db) return base::fail(db.error());
  Store st(std::move(*db));
  if (auto s = st.prepare(true); !s) return base::fail(s.error());
  return st;
}

base::Result<Store> Store::OpenExisting(const std::string& path) {
  auto db = sql::Db::Open(path, false);
  if (!db) return base::fail(db.error());
  Store st(std::move(*db));
  int v = st.Version();
  // An exact match: an older file is refused as well as a newer one, since nothing is migrated
  // here. A version that could not be read comes as -1.
  if (v != kVersion) return base::fail(base::format("%s is not a history this monitor can read (version %d)", path.c_str(), v));
  if (auto s = st.prepare(false); !s) return base::fail(s.error());
  return st;
}

base::Status Store::prepare(bool writing) {
  struct Prepared {
    sql::Stmt& into;
    const char* text;
  } each[] = {
      {pageCount_, "PRAGMA page_count"},
      {freePages_, "PRAGMA freelist_count"},
      {insert_, "INSERT OR IGNORE INTO alerts(id, at, zone, kind, text, link, details, caught_up, "
                "major, minor, board, timeline, received) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"},
      {lastSeq_, "SELECT coalesce(max(seq), 0) FROM alerts"},
      {words_, "INSERT INTO alerts_text(rowid, text, details) SELECT seq, text, details FROM alerts WHERE seq > ?1"},
      {hourly_, "INSERT INTO hourly VALUES (?2, ?3, ?1, ?4) "
                "ON CONFLICT (hour, kind, board) DO UPDATE SET n = n + excluded.n"},
  };
  // A store that does not write prepares the first two entries and no more, so the two size
  // queries must stay at the head of the list.
  for (auto& [into, text] : std::span(each, writing ? std::size(each) : 2)) {
    auto s = sql::Stmt::Prepare(db_, text);
    if (!s) return base::fail(s.error());
    into = std::move(*s);
  }
  auto size = sql::Scalar(db_, "PRAGMA page_size");  // fixed once the file has its first page
  if (!size) return base::fail(size.error());
  pageSize_ = *size;
  return {};
}

int Store::Version() {
  auto s = sql::Stmt::Prepare(db_, "PRAGMA user_version");
  if (!s) return -1;
  auto row = s->Step();
  return row && *row ? static_cast<int>(s->Int(0)) : -1;
}

// Writes the rows first, then the index entries for the new ones, then the counts. An error
// returned anywhere in the body rolls back all three.
base::Status Store::Add(std::vector<Record>& batch, const std::atomic<bool>* stop) {
  std::map<std::tuple<std::string, int64_t, std::string>, int64_t> counts;
  auto done = sql::Transaction(db_, [&]() -> base::Status {
    counts.clear();
    // The highest seq before the batch: whatever lies above it afterwards is new, which is how the
    // words are indexed in one statement at the end.
    auto before = sql::Scalar(lastSeq_);
    if (!before) return base::fail(before.error());
    for (auto& r : batch) {
      // An interrupt that comes between two statements is not seen by SQLite: asked here too.
      if (stop && stop->load(std::memory_order_relaxed)) return base::fail(base::Error("interrupted"));
      auto numbers = protocol::IDNumbers(r.ID);
      if (r.ID.empty())
        insert_.BindNull(1);
      else
        insert_.BindKept(1, r.ID);
      // An identifier that is not two numbers (the link passes none) is kept without them, and
      // so never taken for another alert.
      if (numbers)
        insert_.Bind(9, static_cast<int64_t>(numbers->first)).Bind(10, static_cast<int64_t>(numbers->second));
      else
        insert_.BindNull(9).BindNull(10);
      int64_t at = toMs(r.Time.instant);
      // A record without an arrival time counts as received when it happened.
      int64_t received = r.Received == base::Instant{} ? at : toMs(r.Received);
      // The kept texts lie in the batch's own record, which must not change until Run has stepped
      // and reset the statement.
      insert_.Bind(2, at).Bind(3, int64_t{r.Time.offset}).BindKept(4, r.Kind).BindKept(5, r.Text).BindKept(6, r.Link);
      insert_.BindKept(7, r.Details).Bind(8, int64_t{r.CaughtUp});
      insert_.BindKept(11, r.Board).Bind(12, r.Timeline).Bind(13, received);
      if (auto s = insert_.Run(); !s) return s;
      // This also has to come before the row id is read: after an ignored insert SQLite still
      // gives the id of an earlier one.
      if (db_.Changes() == 0) continue;  // an alert written before, asked for again after a restart
      r.Seq = sqlite3_last_insert_rowid(db_.handle());
      // Records without an identifier are left out, as they are when drop() takes counts off. An
      // alert at 7,300,000 ms received at 7,100,000 counts in hour 1, not 2, because the earlier
      // time decides.
      if (!r.ID.empty()) ++counts[{r.Board, chartHour(at, received), r.Kind}];
    }
    if (auto s = words_.Bind(1, *before).Run(); !s) return s;
    for (const auto& [key, n] : counts) {
      hourly_.BindKept(1, std::get<0>(key)).Bind(2, std::get<1>(key)).BindKept(3, std::get<2>(key)).Bind(4, n);
      if (auto s = hourly_.Run(); !s) return s;
    }
    return {};
  });
  // The rollback took the rows away, so the numbers given to them on the way must not be taken for
  // stored ones.
  if (!done)
    for (auto& r : batch) r.Seq = 0;
  return done;
}

base::Result<int64_t> Store::Prune(base::Instant now, int days, int64_t rows) {
  // Everything received before the days (calendar days in local time, as the sysop counts them),
  // then the oldest arrivals past the row limit. Rows come in the order they were received: the
  // first one young enough is found from the oldest.
  int64_t cutoff = toMs(base::daysBefore(now, days));
  int64_t seqBound = 0;
  // With seqs 5 to 9 and 7 the first young one, this gives 7 and the bound becomes 6. With none
  // young it gives 10, so all go; an empty table gives 0 and a bound of -1, which matches nothing.
  // The outer coalesce always yields a row, so the value is read without asking for one.
  auto young = sql::Stmt::Prepare(db_, "SELECT coalesce((SELECT seq FROM alerts WHERE received >= ?1 ORDER BY seq LIMIT 1), "
                                       "(SELECT max(seq) + 1 FROM alerts), 0)");
  if (!young) return base::fail(young.error());
  young->Bind(1, cutoff);
  auto first = young->Step();
  if (!first) return base::fail(first.error());
  seqBound = young->Int(0) - 1;
  // Zero or less means no row limit. With seqs 1 to 10 and a limit of 3, the offset skips 10, 9
  // and 8 and lands on 7, the newest row to go; with no more rows than the limit there is no such
  // row.
  if (rows > 0) {
    auto s = sql::Stmt::Prepare(db_, "SELECT seq FROM alerts ORDER BY seq DESC LIMIT 1 OFFSET ?1");
    if (!s) return base::fail(s.error());
    s->Bind(1, rows);
    auto row = s->Step();
    if (!row) return base::fail(row.error());
    if (*row) seqBound = std::max(seqBound, s->Int(0));
  }
  return drop(seqBound);
}

// Pages emptied by a delete go to the free list and are used again, so this falls after pruning
// even when the file itself does not shrink.
base::Result<int64_t> Store::UsedBytes() {
  auto pages = sql::Scalar(pageCount_);
  auto free = sql::Scalar(freePages_);
  for (auto* r : {&pages, &free})
    if (!*r) return base::fail(r->error());
  return (*pages - *free) * pageSize_;
}

base::Result<int64_t> Store::PruneToSize(int64_t bytes) {
  auto used = UsedBytes();
  if (!used) return base::fail(used.error());
  if (*used <= bytes) return 0;
  auto rows = Rows();
  if (!rows) return base::fail(rows.error());
  // The oldest rows in the share of the file that is too much, and a tenth of the limit more, so
  // that a full file is not pruned at every batch.
  int64_t target = bytes - bytes / 10;
  // For a limit of 100, 120 in use and 1200 rows, the target is 90 and 1200 * 30 / 120 = 300 rows
  // go. This takes rows to be of about equal size, so it is an estimate, made once per call.
  // Doubles keep the product from overflowing, and at least one row is asked for.
  int64_t n = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(*rows) * static_cast<double>(*used - target) /
                                                          static_cast<double>(*used)));
  auto s = sql::Stmt::Prepare(db_, "SELECT seq FROM alerts ORDER BY seq LIMIT 1 OFFSET ?1");
  if (!s) return base::fail(s.error());
  s->Bind(1, n - 1);
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  // Fewer than n rows: everything goes.
  return drop(*row ? s->Int(0) : std::numeric_limits<int64_t>::max());
}

base::Result<int64_t> Store::drop(int64_t seqBound) {
  int64_t gone = 0;
  auto done = sql::Transaction(db_, [&]() -> base::Status {
    // What goes is taken off the counts as they counted it: the rows go by arrival, their hours
    // by the board's times, so whole hours cannot simply be counted again.
    std::vector<std::tuple<int64_t, std::string, std::string, int64_t>> counted;
    // Must be read before the delete, while the rows are still there. The hour is worked out as in
    // chartHour, and rows without an identifier are passed over because Add never counted them.
    auto c = sql::Stmt::Prepare(db_, "SELECT min(at, received) / 3600000, kind, board, count(*) FROM alerts "
                                     "WHERE seq <= ?1 AND id IS NOT NULL GROUP BY 1, 2, 3");
    if (!c) return base::fail(c.error());
    c->Bind(1, seqBound);
    for (;;) {
      auto row = c->Step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      counted.emplace_back(c->Int(0), std::string(c->Text(1)), std::string(c->Text(2)), c->Int(3));
    }
    auto d = sql::Stmt::Prepare(db_, "DELETE FROM alerts WHERE seq <= ?1");
    if (!d) return base::fail(d.error());
    if (auto s = d->Bind(1, seqBound).Run(); !s) return s;
    // Read at once: the changes to the counts below would replace this number.
    gone = db_.Changes();
    auto less = sql::Stmt::Prepare(db_, "UPDATE hourly SET n = n - ?4 WHERE hour = ?1 AND kind = ?2 AND board = ?3");
    auto none = sql::Stmt::Prepare(db_, "DELETE FROM hourly WHERE hour = ?1 AND kind = ?2 AND board = ?3 AND n <= 0");
    if (!less) return base::fail(less.error());
    if (!none) return base::fail(none.error());
    for (const auto& [hour, kind, board, n] : counted) {
      if (auto s = less->Bind(1, hour).Bind(2, kind).Bind(3, board).Bind(4, n).Run(); !s) return s;
      // An entry that reaches zero is removed, or Boards() would go on naming a board whose alerts
      // are all gone.
      if (auto s = none->Bind(1, hour).Bind(2, kind).Bind(3, board).Run(); !s) return s;
    }
    return {};
  });
  if (!done) return base::fail(done.error());
  return gone;
}

base::Result<int64_t> Store::Rows() {
  auto s = sql::Stmt::Prepare(db_, "SELECT count(*) FROM alerts");
  if (!s) return base::fail(s.error());
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  return s->Int(0);
}

namespace {

// An empty text or a zero time switches its filter off. Rows stored without a board are found for
// any board asked for. Number 6 is left free for Search's limit.
std::string filtersOf(bool words) {
  return std::string(words ? " FROM alerts_text JOIN alerts a ON a.seq = alerts_text.rowid WHERE alerts_text MATCH ?1 AND "
                             "alerts_text.rowid < ?2"
                           : " FROM alerts a WHERE a.seq < ?2") +
         " AND (?3 = '' OR a.kind = ?3) AND (?4 = 0 OR a.at >= ?4) AND (?5 = 0 OR a.at < ?5) AND "
         "(?7 = '' OR a.board IN (?7, ''))";
}

// Each filter is bound even when it is off: an unbound parameter is NULL, and NULL = '' is not
// true, so no row would pass. Without a seq to start below, the largest integer lets all rows
// through.
void bindQuery(sql::Stmt& s, const Query& q, const std::string& match, int64_t beforeSeq) {
  if (!match.empty()) s.Bind(1, match);
  s.Bind(2, beforeSeq > 0 ? beforeSeq : std::numeric_limits<int64_t>::max());
  s.Bind(3, q.Kind).Bind(4, q.From == base::Instant{} ? 0 : toMs(q.From)).Bind(5, q.To == base::Instant{} ? 0 : toMs(q.To));
  s.Bind(7, q.Board);
}

}  // namespace

// With words, the order is by the index's rowid, the same number as seq, so a caller can page on
// by passing the last Seq it got.
base::Result<std::vector<Record>> Store::Search(const Query& q, int64_t beforeSeq, int limit) {
  std::string match = MatchExpression(q.Words);
  auto s = sql::Stmt::Prepare(db_, std::string("SELECT ") + kColumns + filtersOf(!match.empty()) + " ORDER BY " +
                                       (match.empty() ? "a.seq" : "alerts_text.rowid") + " DESC LIMIT ?6");
  if (!s) return base::fail(s.error());
  bindQuery(*s, q, match, beforeSeq);
  s->Bind(6, int64_t{limit});
  std::vector<Record> out;
  for (;;) {
    auto row = s->Step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    out.push_back(readRow(*s));
  }
  return out;
}

base::Result<int64_t> Store::Matches(const Query& q) {
  std::string match = MatchExpression(q.Words);
  auto s = sql::Stmt::Prepare(db_, "SELECT count(*)" + filtersOf(!match.empty()));
  if (!s) return base::fail(s.error());
  bindQuery(*s, q, match, 0);
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  return s->Int(0);
}

// The start is rounded down to its whole hour: 7,300,000 ms gives hour 2. Unlike in a search,
// naming a board leaves out counts stored without one.
base::Result<std::vector<Count>> Store::Hourly(base::Instant from, const std::string& board) {
  auto s = sql::Stmt::Prepare(db_, "SELECT hour, kind, sum(n) FROM hourly WHERE hour >= ?1 AND (?2 = '' OR board = ?2) "
                                   "GROUP BY hour, kind ORDER BY hour, kind");
  if (!s) return base::fail(s.error());
  s->Bind(1, toMs(from) / kHourMs).Bind(2, board);
  std::vector<Count> out;
  for (;;) {
    auto row = s->Step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    out.push_back(Count{s->Int(0), std::string(s->Text(1)), s->Int(2)});
  }
  return out;
}

// From the counts, not the rows: they hold the same boards, a few hundred entries in place of a
// million rows.
base::Result<std::vector<std::string>> Store::Boards() {
  auto s = sql::Stmt::Prepare(db_, "SELECT DISTINCT board FROM hourly WHERE board <> '' ORDER BY board");
  if (!s) return base::fail(s.error());
  std::vector<std::string> out;
  for (;;) {
    auto row = s->Step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    out.emplace_back(s->Text(0));
  }
  return out;
}

}  // namespace history

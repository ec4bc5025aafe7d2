#include "history/history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <tuple>

#include "base/files.h"
#include "base/text.h"

namespace history {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kHourMs = 3'600'000;
// Pruned past the row limit by this much at once, so that a full history is not pruned per batch.
constexpr int64_t kPruneSlack = 100;

int64_t toMs(base::Instant t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }
base::Instant fromMs(int64_t ms) { return base::Instant(std::chrono::milliseconds(ms)); }

// An alert's identifier is kept as written and as its two numbers: the numbers are what makes it
// the same alert (leading zeros aside), and they come in order, so their index only grows at its
// end where the text's would take each one somewhere in the middle.
const char* const kVersion1 = R"(
CREATE TABLE alerts(
  seq INTEGER PRIMARY KEY,
  id TEXT,
  major INTEGER,
  minor INTEGER,
  at INTEGER NOT NULL,
  zone INTEGER NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  link TEXT NOT NULL,
  details TEXT NOT NULL,
  caught_up INTEGER NOT NULL);
CREATE UNIQUE INDEX alerts_id ON alerts(major, minor) WHERE major IS NOT NULL;
CREATE INDEX alerts_at ON alerts(at);
PRAGMA user_version = 1;
)";

// Search and the chart: the words indexed, the kinds indexed, and the counts per hour. The writer
// indexes each batch's words in one statement (four times faster than a trigger per row), and the
// word index merges its pieces less eagerly than by default (a sixth faster to write, a search
// still a few milliseconds); the writer keeps the counts, so that a month's chart reads hundreds
// of rows, not millions; a trigger takes the words of pruned rows out.
const char* const kVersion2 = R"(
CREATE VIRTUAL TABLE alerts_text USING fts5(text, details, content='alerts', content_rowid='seq',
  tokenize='unicode61 remove_diacritics 2');
INSERT INTO alerts_text(alerts_text, rank) VALUES ('automerge', 16);
INSERT INTO alerts_text(alerts_text) VALUES('rebuild');
CREATE TRIGGER alerts_removed AFTER DELETE ON alerts BEGIN
  INSERT INTO alerts_text(alerts_text, rowid, text, details) VALUES ('delete', old.seq, old.text, old.details);
END;
CREATE INDEX alerts_kind ON alerts(kind, seq);
CREATE TABLE hourly(hour INTEGER NOT NULL, kind TEXT NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (hour, kind)) WITHOUT ROWID;
INSERT INTO hourly SELECT at / 3600000, kind, count(*) FROM alerts WHERE id IS NOT NULL GROUP BY 1, 2;
PRAGMA user_version = 2;
)";

// Per board and per timeline: the same numbers from another board, or from the same board after
// a restore, are other alerts. Retention and the chart go by when the monitor received an alert
// (the order of arrival, so retention finds its bound by seq without an index of its own); the
// rows before this version were received when the board said. The counts are made again
// with the board, once the rows have theirs (migrate).
const char* const kVersion3 = R"(
ALTER TABLE alerts ADD COLUMN board TEXT NOT NULL DEFAULT '';
ALTER TABLE alerts ADD COLUMN timeline INTEGER NOT NULL DEFAULT 0;
ALTER TABLE alerts ADD COLUMN received INTEGER NOT NULL DEFAULT 0;
UPDATE alerts SET received = at;
DROP INDEX alerts_id;
CREATE UNIQUE INDEX alerts_id ON alerts(board, timeline, major, minor) WHERE major IS NOT NULL;
DROP TABLE hourly;
CREATE TABLE hourly(hour INTEGER NOT NULL, kind TEXT NOT NULL, board TEXT NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (hour, kind, board)) WITHOUT ROWID;
PRAGMA user_version = 3;
)";

const char* const kColumns =
    "a.seq, a.id, a.at, a.zone, a.kind, a.text, a.link, a.details, a.caught_up, a.board, a.timeline, a.received";

Record readRow(const sql::Stmt& s) {
  Record r;
  r.Seq = s.Int(0);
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

// The file made owner-only before SQLite opens it: its journal files take the same mode.
base::Status ownerOnlyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::systemError("could not open " + path, errno));
  ::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

base::Status transaction(sql::Db& db, const std::function<base::Status()>& body) {
  if (auto s = db.Exec("BEGIN IMMEDIATE"); !s) return s;
  auto s = body();
  if (s) s = db.Exec("COMMIT");
  // A failed commit leaves the transaction open: it is ended here, so the next one can begin.
  if (!s) (void)db.Exec("ROLLBACK");
  return s;
}

}  // namespace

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

namespace {

base::Result<int64_t> one(sql::Db& db, const char* query) {
  auto s = sql::Stmt::Prepare(db, query);
  if (!s) return base::fail(s.error());
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  return *row ? s->Int(0) : 0;
}

// Whether the file is a history of this monitor, or may become one: marked as one, or left by a
// monitor from before the mark, or empty. Another program's database is never changed.
base::Status ours(sql::Db& db) {
  auto id = one(db, "PRAGMA application_id");
  if (!id) return base::fail(id.error());
  if (*id == Store::kApplicationID) return {};
  auto version = one(db, "PRAGMA user_version");
  auto objects = one(db, "SELECT count(*) FROM sqlite_schema");
  auto alerts = one(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'alerts'");
  for (auto* r : {&version, &objects, &alerts})
    if (!*r) return base::fail(r->error());
  if (*id == 0 && (*objects == 0 || (*version >= 1 && *version <= Store::kVersion && *alerts == 1))) return {};
  return base::fail(sql::notADatabase("it is not a history of this monitor"));
}

}  // namespace

base::Result<Store> Store::Open(const std::string& path, const std::string& board) {
  if (auto s = ownerOnlyFile(path); !s) return base::fail(s.error());
  auto db = sql::Db::Open(path, true);
  if (!db) return base::fail(db.error());
  if (auto s = ours(*db); !s) return base::fail(s.error());
  Store st(std::move(*db));
  // WAL: the window reads while the writer writes. NORMAL: a crash loses no more than the last
  // batch, and the file itself stays whole; the writer syncs each batch itself before the place
  // may move past it. The log is cut back to a few megabytes after a big batch.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA journal_size_limit = 8388608"})
    if (auto s = st.db_.Exec(pragma); !s) return base::fail(s.error());
  if (auto s = st.migrate(board); !s) return base::fail(s.error());
  if (auto s = st.db_.Exec(base::format("PRAGMA application_id = %d", kApplicationID)); !s) return base::fail(s.error());
  auto ins = sql::Stmt::Prepare(st.db_,
                                "INSERT OR IGNORE INTO alerts(id, at, zone, kind, text, link, details, caught_up, "
                                "major, minor, board, timeline, received) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  if (!ins) return base::fail(ins.error());
  st.insert_ = std::move(*ins);
  return st;
}

base::Result<Store> Store::OpenExisting(const std::string& path) {
  auto db = sql::Db::Open(path, false);
  if (!db) return base::fail(db.error());
  Store st(std::move(*db));
  int v = st.Version();
  if (v != kVersion) return base::fail(base::format("%s is not a history this monitor can read (version %d)", path.c_str(), v));
  return st;
}

int Store::Version() {
  auto s = sql::Stmt::Prepare(db_, "PRAGMA user_version");
  if (!s) return -1;
  auto row = s->Step();
  return row && *row ? static_cast<int>(s->Int(0)) : -1;
}

base::Status Store::migrate(const std::string& board) {
  auto s = sql::Stmt::Prepare(db_, "PRAGMA user_version");
  if (!s) return base::fail(s.error());
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  int v = *row ? static_cast<int>(s->Int(0)) : 0;
  s->Reset();
  if (v > kVersion) return base::fail(base::format("history.db was written by a newer monitor (version %d)", v));
  const char* const steps[] = {kVersion1, kVersion2, kVersion3};
  for (int next = v + 1; next <= kVersion; ++next)
    if (auto done = transaction(db_, [&]() -> base::Status {
          if (auto s = db_.Exec(steps[next - 1]); !s) return s;
          if (next != 3) return {};
          auto mine = sql::Stmt::Prepare(db_, "UPDATE alerts SET board = ?1");
          if (!mine) return base::fail(mine.error());
          if (auto s = mine->Bind(1, board).Run(); !s) return s;
          return db_.Exec("INSERT INTO hourly SELECT received / 3600000, kind, board, count(*) FROM alerts "
                          "WHERE id IS NOT NULL GROUP BY 1, 2, 3");
        });
        !done)
      return done;
  return {};
}

base::Status Store::Add(std::vector<Record>& batch, const std::atomic<bool>* stop) {
  std::map<std::tuple<std::string, int64_t, std::string>, int64_t> counts;
  auto done = transaction(db_, [&]() -> base::Status {
    counts.clear();
    int64_t before = 0;
    {
      auto last = sql::Stmt::Prepare(db_, "SELECT coalesce(max(seq), 0) FROM alerts");
      if (!last) return base::fail(last.error());
      auto row = last->Step();
      if (!row) return base::fail(row.error());
      before = last->Int(0);
    }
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
      int64_t received = r.Received == base::Instant{} ? at : toMs(r.Received);
      insert_.Bind(2, at).Bind(3, int64_t{r.Time.offset}).BindKept(4, r.Kind).BindKept(5, r.Text).BindKept(6, r.Link);
      insert_.BindKept(7, r.Details).Bind(8, int64_t{r.CaughtUp});
      insert_.BindKept(11, r.Board).Bind(12, r.Timeline).Bind(13, received);
      if (auto s = insert_.Run(); !s) return s;
      if (db_.Changes() == 0) continue;  // an alert written before, asked for again after a restart
      r.Seq = sqlite3_last_insert_rowid(db_.handle());
      if (!r.ID.empty()) ++counts[{r.Board, received / kHourMs, r.Kind}];
    }
    auto words = sql::Stmt::Prepare(
        db_, "INSERT INTO alerts_text(rowid, text, details) SELECT seq, text, details FROM alerts WHERE seq > ?1");
    if (!words) return base::fail(words.error());
    if (auto s = words->Bind(1, before).Run(); !s) return s;
    auto up = sql::Stmt::Prepare(db_, "INSERT INTO hourly VALUES (?2, ?3, ?1, ?4) "
                                      "ON CONFLICT (hour, kind, board) DO UPDATE SET n = n + excluded.n");
    if (!up) return base::fail(up.error());
    for (const auto& [key, n] : counts) {
      up->Bind(1, std::get<0>(key)).Bind(2, std::get<1>(key)).Bind(3, std::get<2>(key)).Bind(4, n);
      if (auto s = up->Run(); !s) return s;
    }
    return {};
  });
  if (!done)
    for (auto& r : batch) r.Seq = 0;
  return done;
}

base::Status Store::recount(const std::vector<int64_t>& hours) {
  auto del = sql::Stmt::Prepare(db_, "DELETE FROM hourly WHERE hour = ?1");
  auto ins = sql::Stmt::Prepare(db_, "INSERT INTO hourly SELECT ?1, kind, board, count(*) FROM alerts "
                                     "WHERE received >= ?1 * 3600000 AND received < (?1 + 1) * 3600000 "
                                     "AND id IS NOT NULL GROUP BY board, kind");
  if (!del) return base::fail(del.error());
  if (!ins) return base::fail(ins.error());
  for (int64_t h : hours) {
    if (auto s = del->Bind(1, h).Run(); !s) return s;
    if (auto s = ins->Bind(1, h).Run(); !s) return s;
  }
  return {};
}

base::Result<int64_t> Store::Prune(base::Instant now, int days, int64_t rows) {
  // Everything received before the days, then the oldest arrivals past the row limit. Rows come
  // in the order they were received: the first one young enough is found from the oldest.
  int64_t cutoff = toMs(now) - int64_t{days} * 24 * kHourMs;
  int64_t seqBound = 0;
  auto young = sql::Stmt::Prepare(db_, "SELECT coalesce((SELECT seq FROM alerts WHERE received >= ?1 ORDER BY seq LIMIT 1), "
                                       "(SELECT max(seq) + 1 FROM alerts), 0)");
  if (!young) return base::fail(young.error());
  young->Bind(1, cutoff);
  auto first = young->Step();
  if (!first) return base::fail(first.error());
  seqBound = young->Int(0) - 1;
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

base::Result<int64_t> Store::UsedBytes() {
  auto pages = one(db_, "PRAGMA page_count");
  auto free = one(db_, "PRAGMA freelist_count");
  auto size = one(db_, "PRAGMA page_size");
  for (auto* r : {&pages, &free, &size})
    if (!*r) return base::fail(r->error());
  return (*pages - *free) * *size;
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
  int64_t n = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(*rows) * static_cast<double>(*used - target) /
                                                          static_cast<double>(*used)));
  auto s = sql::Stmt::Prepare(db_, "SELECT seq FROM alerts ORDER BY seq LIMIT 1 OFFSET ?1");
  if (!s) return base::fail(s.error());
  s->Bind(1, n - 1);
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  return drop(*row ? s->Int(0) : std::numeric_limits<int64_t>::max());
}

base::Result<int64_t> Store::drop(int64_t seqBound) {
  int64_t gone = 0;
  auto done = transaction(db_, [&]() -> base::Status {
    const char* where = "seq <= ?1";
    std::vector<int64_t> hours;
    auto h = sql::Stmt::Prepare(db_, std::string("SELECT DISTINCT received / 3600000 FROM alerts WHERE ") + where);
    if (!h) return base::fail(h.error());
    h->Bind(1, seqBound);
    for (;;) {
      auto row = h->Step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      hours.push_back(h->Int(0));
    }
    if (hours.empty()) return {};
    auto d = sql::Stmt::Prepare(db_, std::string("DELETE FROM alerts WHERE ") + where);
    if (!d) return base::fail(d.error());
    if (auto s = d->Bind(1, seqBound).Run(); !s) return s;
    gone = db_.Changes();
    return recount(hours);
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

std::string filtersOf(bool words) {
  return std::string(words ? " FROM alerts_text JOIN alerts a ON a.seq = alerts_text.rowid WHERE alerts_text MATCH ?1 AND "
                             "alerts_text.rowid < ?2"
                           : " FROM alerts a WHERE a.seq < ?2") +
         " AND (?3 = '' OR a.kind = ?3) AND (?4 = 0 OR a.at >= ?4) AND (?5 = 0 OR a.at < ?5) AND (?7 = '' OR a.board = ?7)";
}

void bindQuery(sql::Stmt& s, const Query& q, const std::string& match, int64_t beforeSeq) {
  if (!match.empty()) s.Bind(1, match);
  s.Bind(2, beforeSeq > 0 ? beforeSeq : std::numeric_limits<int64_t>::max());
  s.Bind(3, q.Kind).Bind(4, q.From == base::Instant{} ? 0 : toMs(q.From)).Bind(5, q.To == base::Instant{} ? 0 : toMs(q.To));
  s.Bind(7, q.Board);
}

}  // namespace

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

const char* const kCsvHeader = "time,kind,text,link,details,id,caught_up\r\n";

namespace {

// The length of the white space or invisible character at the start of v, 0 for none: a
// spreadsheet skips them before it looks for a formula.
size_t blankAt(std::string_view v) {
  unsigned char c = static_cast<unsigned char>(v[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\0') return 1;
  if (v.size() < 2) return 0;
  unsigned char c1 = static_cast<unsigned char>(v[1]);
  if (c == 0xC2 && (c1 == 0xA0 || c1 == 0x85 || c1 == 0xAD)) return 2;  // no-break space, next line, soft hyphen
  if (v.size() < 3) return 0;
  unsigned char c2 = static_cast<unsigned char>(v[2]);
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8F || (c2 >= 0xA8 && c2 <= 0xAF))) return 3;  // U+2000-200F, U+2028-202F
  if (c == 0xE2 && c1 == 0x81 && (c2 == 0x9F || (c2 >= 0xA0 && c2 <= 0xAF))) return 3;  // U+205F-206F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // ideographic space
  if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3;  // byte order mark
  return 0;
}

bool formulaAt(std::string_view v) {
  if (v.empty()) return false;
  if (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@') return true;
  // The full-width forms, which some spreadsheets read as the plain ones.
  for (std::string_view wide : {"\uFF1D", "\uFF0B", "\uFF0D", "\uFF20"})
    if (v.starts_with(wide)) return true;
  return false;
}

void csvField(std::string& out, std::string_view v) {
  bool formula = !v.empty() && (v[0] == '\t' || v[0] == '\r');
  for (std::string_view rest = v; !formula && !rest.empty();) {
    if (formulaAt(rest)) formula = true;
    size_t n = blankAt(rest);
    if (n == 0) break;
    rest.remove_prefix(n);
  }
  bool quote = v.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quote) out += '"';
  if (formula) out += '\'';
  for (char c : v) {
    if (c == '\0') continue;  // no program reading CSV expects one, and some end the field there
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

}  // namespace

std::string CsvLine(const Record& r) {
  std::string out;
  csvField(out, base::formatRFC3339(r.Time));
  out += ',';
  csvField(out, r.Kind);
  out += ',';
  csvField(out, r.Text);
  out += ',';
  csvField(out, r.Link);
  out += ',';
  csvField(out, r.Details);
  out += ',';
  csvField(out, r.ID);
  out += ',';
  out += r.CaughtUp ? "yes" : "no";
  out += "\r\n";
  return out;
}

base::Status Export(Store& s, const Query& q, const std::string& path,
                    const std::function<bool(int64_t done, int64_t total)>& progress) {
  auto total = s.Matches(q);
  if (!total) return base::fail(total.error());
  std::string part = path + ".part";
  // Owner-only like the history it comes from, and never through whatever waits under the name: a
  // leftover of an export cut short is removed, a link or anything else is not written through.
  ::unlink(part.c_str());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::systemError("could not write " + part, errno));
  auto failed = [&](base::Error e) {
    ::close(fd);
    ::unlink(part.c_str());
    return base::fail(std::move(e));
  };
  std::string buf = kCsvHeader;
  int64_t done = 0, before = 0;
  constexpr int kPage = 2000;
  for (;;) {
    if (!progress(done, *total)) return failed(base::Error("cancelled"));
    auto rows = s.Search(q, before, kPage);
    if (!rows) return failed(rows.error());
    for (const auto& r : *rows) buf += CsvLine(r);
    if (base::writeAll(fd, buf) != 0) return failed(base::systemError("could not write " + part, errno));
    buf.clear();
    done += static_cast<int64_t>(rows->size());
    if (rows->size() < static_cast<size_t>(kPage)) break;
    before = rows->back().Seq;
  }
  progress(done, std::max(done, *total));
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(part.c_str());
    return base::fail(base::systemError("could not write " + part, err));
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(part.c_str());
    return base::fail(base::systemError("could not write " + path, err));
  }
  return {};
}

base::Status MakeVersion1(const std::string& path) {
  auto db = sql::Db::Open(path, true);
  if (!db) return base::fail(db.error());
  return db->Exec(kVersion1);
}

// The writer.

namespace {

size_t sizeOf(const Record& r) { return sizeof(Record) + r.ID.size() + r.Kind.size() + r.Text.size() + r.Link.size() + r.Details.size(); }

std::string bounded(const std::string& s, size_t max) { return s.size() > max ? base::cut(s, max) : s; }

}  // namespace

Writer::Writer(Options o)
    : opt_(std::move(o)), days_(opt_.Days), rows_(opt_.Rows), bytes_(opt_.Bytes), board_(opt_.Board) {
  thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

Writer::~Writer() {
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Writer::Alert(const protocol::Alert& a, bool caughtUp, base::Time received, const std::string& placeBefore) {
  Item it;
  it.alert = true;
  it.placeBefore = placeBefore;
  it.rec.ID = a.ID;  // a cut one would be another alert's; the link's frames bound it
  // Read on the writer's thread: this is called under the controller's lock, for every alert. A
  // text longer than any time is no time: the alert keeps when it came.
  if (a.Time.size() <= 64) it.boardTime = a.Time;
  it.rec.Time = received;
  it.rec.Kind = bounded(a.Type, kMaxKind);
  it.rec.Text = bounded(a.Text, kMaxText);
  if (a.Link.size() <= kMaxLink) it.rec.Link = a.Link;
  it.rec.Details = bounded(a.Details, kMaxDetails);
  it.rec.CaughtUp = caughtUp;
  it.rec.Received = received.instant;
  it.size = sizeOf(it.rec) + it.placeBefore.size() + it.boardTime.size();
  std::lock_guard lock(mu_);
  if (off_) return;
  it.rec.Board = board_;
  it.rec.Timeline = timeline_;
  it.no = ++arrivals_;
  if (queuedBytes_ + it.size > kMaxQueuedBytes) {
    // No room, and the link could not wait: the alert is not kept now, and the place saved stays
    // before it for the rest of the run, so that the next start asks the board for it again.
    if (!held_) heldPlace_ = placeBefore, heldNo_ = it.no;
    held_ = true;
    return;
  }
  if (unwritten_++ == 0) safePlace_ = placeBefore, safeNo_ = it.no;
  ++added_;
  queuedBytes_ += it.size;
  queue_.push_back(std::move(it));
  if (queue_.size() == 1) cv_.notify_all();
}

void Writer::Note(const std::string& text, base::Time at) {
  Item it;
  it.rec.Time = at;
  it.rec.Kind = kNoteKind;
  it.rec.Text = bounded(text, kMaxText);
  it.size = sizeOf(it.rec);
  std::lock_guard lock(mu_);
  if (off_) return;
  it.rec.Board = board_;
  it.rec.Timeline = timeline_;
  ++added_;
  queuedBytes_ += it.size;
  queue_.push_back(std::move(it));
  if (queue_.size() == 1) cv_.notify_all();
}

void Writer::Room() {
  std::unique_lock lock(mu_);
  roomCv_.wait(lock, [&] { return off_ || finishing_ || queuedBytes_ < kMaxQueuedBytes / 2; });
}

std::string Writer::Place(const std::string& current) {
  std::lock_guard lock(mu_);
  if (off_) return current;
  if (held_ && (unwritten_ == 0 || heldNo_ < safeNo_)) return heldPlace_;
  return unwritten_ == 0 ? current : safePlace_;
}

void Writer::SetLimits(int days, int64_t rows) {
  {
    std::lock_guard lock(mu_);
    days_ = days;
    rows_ = rows;
    // The next batch prunes at once; a new lower limit is applied without waiting for one.
    lastPrune_ = {};
    queue_.push_back(Item{});  // no kind: nothing to write, only a prune to run
    ++added_;
  }
  cv_.notify_all();
}

void Writer::SetSize(int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    bytes_ = bytes;
    lastPrune_ = {};
    queue_.push_back(Item{});
    ++added_;
  }
  cv_.notify_all();
}

void Writer::SetBoard(const std::string& board, int64_t timeline) {
  std::lock_guard lock(mu_);
  board_ = board;
  timeline_ = timeline;
}

void Writer::Flush() {
  std::unique_lock lock(mu_);
  uint64_t target = added_;
  hurry_ = true;
  cv_.notify_all();
  doneCv_.wait(lock, [&] { return done_ >= target; });
}

void Writer::Hurry() {
  {
    std::lock_guard lock(mu_);
    hurry_ = true;
    finishing_ = true;
  }
  cv_.notify_all();
  roomCv_.notify_all();
}

void Writer::Finish(std::chrono::steady_clock::time_point deadline) {
  Hurry();
  std::unique_lock lock(mu_);
  uint64_t target = added_;
  if (doneCv_.wait_until(lock, deadline, [&] { return done_ >= target; })) return;
  abandon_ = true;
  stop_ = true;
  if (live_) live_->Interrupt();
  cv_.notify_all();
}

bool Writer::Working() {
  std::lock_guard lock(mu_);
  return working_ && !off_;
}

void Writer::hold(Store* s) {
  std::lock_guard lock(mu_);
  live_ = s;
  if (s && abandon_) s->Interrupt();
}

void Writer::off(const base::Error& e) {
  hold(nullptr);
  store_.reset();
  {
    std::lock_guard lock(mu_);
    off_ = true;
    working_ = false;
  }
  roomCv_.notify_all();
  if (opt_.Note) opt_.Note("The history is off until the monitor starts again: " + e.text());
}

bool Writer::fault(const base::Error& e) {
  {
    std::lock_guard lock(mu_);
    if (abandon_) return false;  // ended by Finish: not a fault of the file or the disk
  }
  if (sql::damaged(e)) return restart(e);
  off(e);
  return false;
}

bool Writer::restart(const base::Error& e) {
  hold(nullptr);
  store_.reset();
  std::string moved = opt_.Path + ".bad";
  ::rename(opt_.Path.c_str(), moved.c_str());
  ::unlink((opt_.Path + "-wal").c_str());
  ::unlink((opt_.Path + "-shm").c_str());
  if (opt_.Note)
    opt_.Note(base::format("%s could not be read (%s); it was moved to %s and a new history started", opt_.Path.c_str(),
                           e.innermost().text().c_str(), moved.c_str()));
  auto st = Store::Open(opt_.Path, opt_.Board);
  if (!st) {
    off(st.error());
    return false;
  }
  store_.emplace(std::move(*st));
  hold(&*store_);
  count_ = 0;
  return true;
}

bool Writer::open() {
  auto st = Store::Open(opt_.Path, opt_.Board);
  if (!st && sql::damaged(st.error())) {
    if (!restart(st.error())) return false;
  } else if (!st) {
    off(st.error());
    return false;
  } else {
    store_.emplace(std::move(*st));
    hold(&*store_);
  }
  auto n = store_->Rows();
  if (!n && sql::damaged(n.error()) && !restart(n.error())) return false;
  count_ = n ? *n : 0;
  {
    std::lock_guard lock(mu_);
    working_ = true;
  }
  prune(true);
  return store_.has_value();
}

bool Writer::makeRoom(int64_t incoming) {
  int64_t bytes;
  {
    std::lock_guard lock(mu_);
    bytes = bytes_;
  }
  // Before the batch, so that the file never grows past its size: the rows take at most the size
  // less twice what comes (its words and counts with it), and never less than half of it.
  auto sized = store_->PruneToSize(std::max(bytes / 2, bytes - 2 * incoming));
  if (!sized) return fault(sized.error());  // true when a new file took its place
  count_ -= *sized;
  return true;
}

void Writer::prune(bool force) {
  int days;
  int64_t rows;
  {
    std::lock_guard lock(mu_);
    days = days_;
    rows = rows_;
    if (lastPrune_ == Clock::time_point{}) force = true;
  }
  auto now = Clock::now();
  // Old alerts go once an hour; the row limit is kept as rows come in, with a little slack.
  if (!force && now - lastPrune_ < std::chrono::hours(1) && count_ <= rows + kPruneSlack) return;
  {
    std::lock_guard lock(mu_);
    lastPrune_ = now;
  }
  if (!makeRoom(0)) return;
  auto gone = store_->Prune(base::now().instant, days, rows);
  if (!gone) {
    fault(gone.error());
    return;
  }
  count_ -= *gone;
}

bool Writer::write(std::vector<Item>& batch) {
  std::vector<Record> recs;
  recs.reserve(batch.size());
  for (auto& it : batch) {
    if (it.rec.Kind.empty()) continue;
    if (auto t = it.alert ? base::parseRFC3339(it.boardTime) : std::nullopt) it.rec.Time = *t;
    recs.push_back(std::move(it.rec));
  }
  if (recs.empty()) {
    prune(false);
    return true;
  }
  int64_t incoming = 0;
  for (const auto& it : batch) incoming += static_cast<int64_t>(it.size);
  if (!makeRoom(incoming) || !store_) return false;
  auto s = store_->Add(recs, &stop_);
  // A file found damaged is started again, once per batch; the batch goes into the new one.
  if (!s && fault(s.error())) s = store_->Add(recs, &stop_);
  if (!s) {
    if (store_) fault(s.error());
    return false;
  }
  // On the disk before the place may move past it: a power loss must not leave state.json (which
  // is synced) ahead of the history. Syncing the log file syncs the commit just made.
  int fd = ::open((opt_.Path + "-wal").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    int synced = ::fdatasync(fd), err = errno;
    ::close(fd);
    if (synced != 0) {
      fault(base::systemError("could not sync " + opt_.Path + "-wal", err));
      return false;
    }
  }
  for (const auto& r : recs) count_ += r.Seq != 0;
  prune(false);
  return true;
}

void Writer::run(std::stop_token st) {
  // The first batch waits its batch time too, from the start: so it does whatever the steady
  // clock's origin (a machine up for less than the batch time wrote at once, one up longer did not).
  lastWrite_ = Clock::now();
  bool opened = open();
  for (;;) {
    std::vector<Item> batch;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, st, [&] { return !queue_.empty() || abandon_; });
      if (queue_.empty() || abandon_) break;  // stopped with nothing left, or given up
      // At most one transaction per batch time: what comes in meanwhile joins this one.
      auto due = lastWrite_ + opt_.Batch;
      if (!off_ && !hurry_ && Clock::now() < due) cv_.wait_until(lock, st, due, [&] { return hurry_; });
      if (!finishing_) hurry_ = false;
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
    }
    bool written = opened && store_ && write(batch);
    lastWrite_ = Clock::now();
    std::lock_guard lock(mu_);
    for (const auto& it : batch) queuedBytes_ -= std::min(queuedBytes_, it.size);
    roomCv_.notify_all();
    if (abandon_ && !written) break;  // the batch was ended: its alerts stay out of the place
    uint64_t alerts = 0;
    for (const auto& it : batch) alerts += it.alert;
    unwritten_ -= std::min(unwritten_, alerts);
    if (unwritten_ > 0)
      for (const auto& it : queue_)
        if (it.alert) {
          safePlace_ = it.placeBefore;
          safeNo_ = it.no;
          break;
        }
    if (off_) {
      // Given up: what waits is dropped, and nothing holds the place back any more.
      done_ += queue_.size();
      queue_.clear();
      queuedBytes_ = 0;
      unwritten_ = 0;
      held_ = false;
    }
    done_ += batch.size();
    doneCv_.notify_all();
  }
  hold(nullptr);
}

// The reader.

Reader::Reader(std::string path) : path_(std::move(path)) {
  thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

Reader::~Reader() {
  Cancel();
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Reader::Ask(const std::string& tag, Job job) {
  {
    std::lock_guard lock(mu_);
    auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.first == tag; });
    if (same != jobs_.end())
      same->second = std::move(job);
    else
      jobs_.emplace_back(tag, std::move(job));
  }
  cv_.notify_all();
}

void Reader::Cancel() {
  std::lock_guard lock(mu_);
  jobs_.clear();
  if (running_) running_->Interrupt();
}

void Reader::run(std::stop_token st) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, st, [&] { return !jobs_.empty(); });
      if (st.stop_requested()) return;
      job = std::move(jobs_.front().second);
      jobs_.erase(jobs_.begin());
    }
    // Opened at the first question, and again when the file under the name is another: the writer
    // may make it later, or move a damaged one aside and start a new one.
    std::optional<base::Error> err;
    struct stat st {};
    if (store_ && (::stat(path_.c_str(), &st) != 0 || st.st_ino != inode_ || st.st_dev != device_)) store_.reset();
    if (!store_) {
      auto s = Store::OpenExisting(path_);
      if (s) {
        store_.emplace(std::move(*s));
        st = {};
        (void)::stat(path_.c_str(), &st);
        inode_ = st.st_ino;
        device_ = st.st_dev;
      } else {
        err = s.error();
      }
    }
    {
      std::lock_guard lock(mu_);
      running_ = store_ ? &*store_ : nullptr;
    }
    job(store_ ? &*store_ : nullptr, err ? &*err : nullptr);
    std::lock_guard lock(mu_);
    running_ = nullptr;
  }
}

}  // namespace history

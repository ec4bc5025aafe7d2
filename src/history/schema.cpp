#include "history/schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/i18n.h"
#include "base/text.h"

namespace history::schema {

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

namespace {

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

// The chart places an alert in the hour the board says it happened, so that a catch-up of a
// night's alerts is the night's bars and not one bar at the morning's hour; never after it came,
// so that a board whose clock runs ahead puts no bars in the future. Retention still goes by
// arrival. The counts only are made again: the rows have kept both times all along.
const char* const kVersion4 = R"(
DELETE FROM hourly;
INSERT INTO hourly SELECT min(at, received) / 3600000, kind, board, count(*) FROM alerts
  WHERE id IS NOT NULL GROUP BY 1, 2, 3;
PRAGMA user_version = 4;
)";

// The file made owner-only before SQLite opens it: its journal files take the same mode. Whatever
// else is in its place (a directory, a link to anything, a device) is no history and goes the way
// of a damaged file: moved aside, never opened or followed.
base::Status ownerOnlyFile(const std::string& path) {
  auto notAFile = [] { return base::fail(sql::notADatabase(base::say("it is not a regular file"))); };
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notAFile();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == ELOOP || errno == EISDIR)) return notAFile();  // planted since the look
  if (fd < 0) return base::fail(base::systemError("could not open " + path, errno));
  bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (plain) ::fchmod(fd, 0600);
  ::close(fd);
  if (!plain) return notAFile();
  return {};
}

// Whether the file is a history of this monitor, or may become one: marked as one, or left by a
// monitor from before the mark, or empty. Another program's database is never changed.
base::Status ours(sql::Db& db) {
  auto id = sql::Scalar(db, "PRAGMA application_id");
  if (!id) return base::fail(id.error());
  if (*id == kApplicationID) return {};
  auto version = sql::Scalar(db, "PRAGMA user_version");
  auto objects = sql::Scalar(db, "SELECT count(*) FROM sqlite_schema");
  auto alerts = sql::Scalar(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'alerts'");
  for (auto* r : {&version, &objects, &alerts})
    if (!*r) return base::fail(r->error());
  if (*id == 0 && (*objects == 0 || (*version >= 1 && *version <= kVersion && *alerts == 1))) return {};
  return base::fail(sql::notADatabase("it is not a history of this monitor"));
}

base::Status migrate(sql::Db& db, const std::string& board) {
  auto s = sql::Stmt::Prepare(db, "PRAGMA user_version");
  if (!s) return base::fail(s.error());
  auto row = s->Step();
  if (!row) return base::fail(row.error());
  int v = *row ? static_cast<int>(s->Int(0)) : 0;
  s->Reset();
  if (v > kVersion) return base::fail(base::format("history.db was written by a newer monitor (version %d)", v));
  const char* const steps[] = {kVersion1, kVersion2, kVersion3, kVersion4};
  for (int next = v + 1; next <= kVersion; ++next)
    if (auto done = sql::Transaction(db, [&]() -> base::Status {
          if (auto s = db.Exec(steps[next - 1]); !s) return s;
          if (next != 3) return {};
          auto mine = sql::Stmt::Prepare(db, "UPDATE alerts SET board = ?1");
          if (!mine) return base::fail(mine.error());
          if (auto s = mine->Bind(1, board).Run(); !s) return s;
          return db.Exec("INSERT INTO hourly SELECT received / 3600000, kind, board, count(*) FROM alerts "
                          "WHERE id IS NOT NULL GROUP BY 1, 2, 3");
        });
        !done)
      return done;
  return {};
}

}  // namespace

base::Result<sql::Db> Open(const std::string& path, const std::string& board) {
  if (auto s = ownerOnlyFile(path); !s) return base::fail(s.error());
  auto db = sql::Db::Open(path, true);
  if (!db) return base::fail(db.error());
  if (auto s = ours(*db); !s) return base::fail(s.error());
  // WAL: the window reads while the writer writes. NORMAL: a crash loses no more than the last
  // batch, and the file itself stays whole; the writer syncs each batch itself before the place
  // may move past it. The log is cut back to a few megabytes after a big batch.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA journal_size_limit = 8388608"})
    if (auto s = db->Exec(pragma); !s) return base::fail(s.error());
  if (auto s = migrate(*db, board); !s) return base::fail(s.error());
  // Marked once, not at every start: a history of this version is not written to before the
  // writer has read its rows, so a damaged one is moved aside as it was found.
  auto id = sql::Scalar(*db, "PRAGMA application_id");
  if (!id) return base::fail(id.error());
  if (*id != kApplicationID)
    if (auto s = db->Exec(base::format("PRAGMA application_id = %d", kApplicationID)); !s) return base::fail(s.error());
  return db;
}

}  // namespace history::schema

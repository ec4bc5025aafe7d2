#include "history/sqlite.h"

#include <sqlite3.h>

namespace history::sql {

namespace {

// Errors from here carry this offset plus SQLite's primary result code, so that a caller can tell a
// full disk from a damaged file without SQLite's header.
constexpr int kCodeBase = 0x5100;

base::Error made(sqlite3* db, int rc, const std::string& what) {
  std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return base::Error(what, base::Error(words), kCodeBase + (rc & 0xFF));
}

}  // namespace

int codeOf(const base::Error& e) {
  const base::Error* c = e.firstCoded();
  if (!c || c->code() < kCodeBase || c->code() > kCodeBase + 0xFF) return 0;
  return c->code() - kCodeBase;
}

bool damaged(const base::Error& e) {
  int c = codeOf(e);
  return c == SQLITE_CORRUPT || c == SQLITE_NOTADB;
}

base::Error notADatabase(base::Sentence words) { return base::Error(std::move(words), kCodeBase + SQLITE_NOTADB); }

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

base::Result<Db> Db::Open(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    base::Error e = made(db, rc, "could not open " + path);
    sqlite3_close_v2(db);
    return base::fail(e);
  }
  sqlite3_extended_result_codes(db, 0);
  // A reader and the writer meet on the same file: a short wait, never an error at once.
  sqlite3_busy_timeout(db, 2000);
  // SQLite keeps up to 2 MB of pages per connection by default, filled as the file grows and held
  // for the run. The writer only touches the right edges of its indexes and the reader's searches
  // find the rest in the system's file cache, so a few dozen pages each are enough.
  sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  return Db(db);
}

base::Status Db::Exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  sqlite3_free(msg);
  if (rc != SQLITE_OK) return base::fail(made(db_, rc, "the history database"));
  return {};
}

int64_t Db::Changes() const { return sqlite3_changes64(db_); }

void Db::Interrupt() {
  if (db_) sqlite3_interrupt(db_);
}

base::Error Db::error(const std::string& what) const { return made(db_, sqlite3_errcode(db_), what); }

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    st_ = std::exchange(o.st_, nullptr);
  }
  return *this;
}

base::Result<Stmt> Stmt::Prepare(const Db& db, std::string_view sql) {
  Stmt s;
  int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s.st_,
                              nullptr);
  if (rc != SQLITE_OK) return base::fail(made(db.handle(), rc, "the history database"));
  return s;
}

Stmt& Stmt::Bind(int i, int64_t v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}

Stmt& Stmt::Bind(int i, std::string_view v) {
  sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Stmt& Stmt::BindKept(int i, std::string_view v) {
  sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
  return *this;
}

Stmt& Stmt::BindNull(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}

base::Result<bool> Stmt::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement's own connection, not the Db it was prepared on: that moves with its Store.
  return base::fail(made(sqlite3_db_handle(st_), rc, "the history database"));
}

base::Status Stmt::Run() {
  for (;;) {
    auto r = Step();
    if (!r) {
      Reset();
      return base::fail(r.error());
    }
    if (!*r) break;
  }
  Reset();
  return {};
}

void Stmt::Reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(st_, col); }

std::string_view Stmt::Text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string_view();
}

bool Stmt::Null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

base::Status Transaction(Db& db, const std::function<base::Status()>& body) {
  if (auto s = db.Exec("BEGIN IMMEDIATE"); !s) return s;
  auto s = body();
  if (s) s = db.Exec("COMMIT");
  // A failed commit leaves the transaction open: it is ended here, so the next one can begin.
  if (!s) (void)db.Exec("ROLLBACK");
  return s;
}

base::Result<int64_t> Scalar(Db& db, const char* query) {
  auto s = Stmt::Prepare(db, query);
  if (!s) return base::fail(s.error());
  return Scalar(*s);
}

base::Result<int64_t> Scalar(Stmt& s) {
  auto row = s.Step();
  int64_t v = row && *row ? s.Int(0) : 0;
  s.Reset();
  if (!row) return base::fail(row.error());
  return v;
}

}  // namespace history::sql

#pragma once
// SQLite's C API behind two small owners: a connection and a prepared statement. Every failure
// comes back as an Error with SQLite's own words and its primary result code.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace history::sql {

// The result code of an error from here (SQLITE_CORRUPT, SQLITE_FULL, ...); 0 for another error.
int codeOf(const base::Error& e);
// Whether the file is not a database, or a damaged one.
bool damaged(const base::Error& e);
// An error that damaged() takes for a file that is not a database (for one that is another's).
base::Error notADatabase(base::Sentence words);

class Db {
 public:
  Db() = default;
  ~Db();
  Db(Db&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Db& operator=(Db&& o) noexcept;

  // Never follows a symbolic link; without create, a missing file is an error.
  static base::Result<Db> Open(const std::string& path, bool create);
  base::Status Exec(const std::string& sql);
  int64_t Changes() const;
  // Ends a statement under way on this connection, from any thread.
  void Interrupt();
  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  base::Error error(const std::string& what) const;

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
  Stmt& operator=(Stmt&& o) noexcept;

  static base::Result<Stmt> Prepare(const Db& db, std::string_view sql);
  // Parameters count from 1; the text is copied.
  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, std::string_view v);
  // Not copied: the text must stay as it is until the statement is reset.
  Stmt& BindKept(int i, std::string_view v);
  Stmt& BindNull(int i);
  // True with a row to read, false when done.
  base::Result<bool> Step();
  base::Status Run();  // steps to the end
  void Reset();
  int64_t Int(int col) const;
  std::string_view Text(int col) const;
  bool Null(int col) const;

 private:
  sqlite3_stmt* st_ = nullptr;
};

// One transaction around `body`: committed when it succeeds, else rolled back.
base::Status Transaction(Db& db, const std::function<base::Status()>& body);
// The first column of the first row of `query`; 0 when there is no row.
base::Result<int64_t> Scalar(Db& db, const char* query);
// The same of a statement prepared before, left reset for the next time.
base::Result<int64_t> Scalar(Stmt& s);

}  // namespace history::sql

#pragma once
// One connection to history.db, and every question and change the history asks of it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "history/record.h"
#include "history/schema.h"
#include "history/sqlite.h"

namespace history {

// The words of a search as a full-text query: each word matched as written (the sysop's quotes and
// operators are text, never syntax), the last also as the start of a longer word, so that a
// search narrows as it is typed. Empty when there are no words.
std::string MatchExpression(const std::string& words);

// One connection to the database file. Open makes the file (owner-only) and brings its schema up
// to date; OpenExisting never makes or changes it.
class Store {
 public:
  static constexpr int kVersion = schema::kVersion;
  // `board`: whose rows a file from before the board column holds (the board of the place).
  static base::Result<Store> Open(const std::string& path, const std::string& board = "");
  static base::Result<Store> OpenExisting(const std::string& path);

  int Version();
  // One transaction; sets each record's Seq. Given up, and rolled back, once `stop` is set.
  base::Status Add(std::vector<Record>& batch, const std::atomic<bool>* stop = nullptr);
  // Drops what is older than `days` before now, then the oldest past `rows`; gives how many went.
  base::Result<int64_t> Prune(base::Instant now, int days, int64_t rows);
  // Drops the oldest rows while the rows take more than `bytes` of the file; gives how many went.
  base::Result<int64_t> PruneToSize(int64_t bytes);
  // The bytes of the file that hold rows (its free pages left out).
  base::Result<int64_t> UsedBytes();
  base::Result<int64_t> Rows();
  // Newest first, below the given Seq (0: from the newest).
  base::Result<std::vector<Record>> Search(const Query& q, int64_t beforeSeq, int limit);
  // How many rows the search finds in all.
  base::Result<int64_t> Matches(const Query& q);
  // Every kind's alerts per hour from the hour that holds `from` on, of one board (empty: of
  // all); notes are not counted.
  base::Result<std::vector<Count>> Hourly(base::Instant from, const std::string& board = "");
  // The boards whose alerts the history holds (notes left out), by their address.
  base::Result<std::vector<std::string>> Boards();
  // From any thread: ends the query under way.
  void Interrupt() { db_.Interrupt(); }
  // The mark in a history file's header that says it is this monitor's.
 private:
  explicit Store(sql::Db db) : db_(std::move(db)) {}
  base::Result<int64_t> drop(int64_t seqBound);  // the rows up to it
  // What every batch asks, prepared once rather than parsed again every few seconds: the size
  // for any store, the writing for one that writes.
  base::Status prepare(bool writing);
  sql::Db db_;
  sql::Stmt pageCount_, freePages_, insert_, lastSeq_, words_, hourly_;
  int64_t pageSize_ = 0;
};

}  // namespace history

#pragma once
// The history: every alert the link accepts and every note of the monitor's own, kept in
// history.db (SQLite, WAL) in the settings directory for as long as the sysop says. One thread
// writes (the Writer, in batches); the window's questions run on a thread of their own (the
// Reader). Neither ever runs on the user-interface thread or under the controller's lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "history/sqlite.h"
#include "protocol/protocol.h"

namespace history {

constexpr int kDefaultDays = 90;
constexpr int64_t kDefaultRows = 1'000'000;
constexpr int64_t kDefaultBytes = int64_t{1024} << 20;
// What a row keeps of an alert at most: the text as the feed shows it, the details four times
// that, the link whole or not at all (a cut one would lead elsewhere). A longer text or details
// is cut, an ellipsis at the end saying so. Real boards stay far below.
constexpr size_t kMaxText = 4096, kMaxDetails = 16384, kMaxLink = 2048, kMaxKind = 128;
// What the writer holds in memory at most; past it the link waits (Room) and, should an alert
// still come, the place is held back so that the next start asks the board for it again.
constexpr size_t kMaxQueuedBytes = 32 << 20;
// The kind of a note of the monitor's own, as in the feed.
inline constexpr const char* kNoteKind = "monitor";

struct Record {
  int64_t Seq = 0;  // the order of arrival; 0 until written
  std::string ID;   // the board's identifier; empty for a note
  base::Time Time;
  std::string Kind, Text, Link, Details;
  bool CaughtUp = false;  // came in a catch-up, not live
  // The board (its normalised address) and its timeline: a board restored from a backup gives
  // the same numbers again, to other alerts, on a new timeline.
  std::string Board{};
  int64_t Timeline = 0;
  // When the monitor had it (zero: its Time): retention and the chart go by this, not by a
  // board's clock.
  base::Instant Received{};
  bool operator==(const Record&) const = default;
};

struct Query {
  std::string Words;             // as the sysop typed them; empty for every row
  std::string Kind;              // empty for every kind
  base::Instant From{}, To{};    // zero for no bound; To is excluded
  std::string Board;             // empty for every board
};

// Alerts of one kind in one hour (hours since 1970, UTC) as the monitor received them.
struct Count {
  int64_t Hour = 0;
  std::string Kind;
  int64_t N = 0;
  bool operator==(const Count&) const = default;
};

// The words of a search as a full-text query: each word matched as written (the sysop's quotes and
// operators are text, never syntax), the last also as the start of a longer word, so that a
// search narrows as it is typed. Empty when there are no words.
std::string MatchExpression(const std::string& words);

// One connection to the database file. Open makes the file (owner-only) and brings its schema up
// to date; OpenExisting never makes or changes it.
class Store {
 public:
  static constexpr int kVersion = 3;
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
  static constexpr int kApplicationID = 0x536f724d;  // "SorM"

 private:
  explicit Store(sql::Db db) : db_(std::move(db)) {}
  base::Status migrate(const std::string& board);
  base::Status recount(const std::vector<int64_t>& hours);
  base::Result<int64_t> drop(int64_t seqBound);  // the rows up to it
  sql::Db db_;
  sql::Stmt insert_;
};

// CSV as RFC 4180 writes it (UTF-8, lines ending in CRLF, a field quoted when it holds a comma, a
// quote or a line break). A field that a spreadsheet would take for a formula (=, +, -, @, a tab
// or a carriage return first) starts with an apostrophe: board text is never run.
extern const char* const kCsvHeader;
std::string CsvLine(const Record& r);
// Writes every row the search finds to `path`, newest first, through a temporary file beside it
// that takes its place at the end. progress(done, total) is told now and then; false cancels.
base::Status Export(Store& s, const Query& q, const std::string& path,
                    const std::function<bool(int64_t done, int64_t total)>& progress);

// Applies the first schema only: for tests of the migration from it.
base::Status MakeVersion1(const std::string& path);

// Writes on a thread of its own: what comes in within a batch time goes in one transaction. A
// damaged file, or one that is not a history of this monitor, is moved aside (history.db.bad)
// and a new one started, whenever that is found; a disk that refuses ends the history for this
// run. Either is said once, through Options::Note.
class Writer {
 public:
  struct Options {
    std::string Path;
    int Days = kDefaultDays;
    int64_t Rows = kDefaultRows;
    std::chrono::milliseconds Batch{500};
    std::function<void(const std::string&)> Note;  // a sentence for the feed, from the writer's thread
    int64_t Bytes = kDefaultBytes;  // the rows' share of the file at most
    std::string Board{};            // the board at the start; SetBoard changes it
  };
  explicit Writer(Options o);
  ~Writer();  // writes what is left (unless Finish gave up), then joins
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // From any thread, returning at once. placeBefore: the place the link had before this alert.
  void Alert(const protocol::Alert& a, bool caughtUp, base::Time received, const std::string& placeBefore);
  void Note(const std::string& text, base::Time at);
  // The place that is safe to save: `current` when everything accepted so far is written (or the
  // history is off), else the place before the first alert not yet written. Saved places never
  // run ahead of the history, so a monitor killed between the two asks the board again.
  std::string Place(const std::string& current);
  void SetLimits(int days, int64_t rows);
  void SetSize(int64_t bytes);
  // The board, and its timeline, of the alerts and notes that come from now on.
  void SetBoard(const std::string& board, int64_t timeline);
  // Waits until everything added so far is written, or given up.
  void Flush();
  // From the link's thread, before an alert is handed over: waits while the writer holds its
  // most, so that a board sending faster than the disk takes is slowed rather than held in
  // memory. Returns at once when the history is off or finishing.
  void Room();
  // At quit, before the link stops: Room waits no more, and no batch waits its time.
  void Hurry();
  // At quit: writes what it can until `deadline`, then gives the rest up (a batch under way is
  // ended and rolled back). What was not written stays out of Place, so the next start asks the
  // board for it again.
  void Finish(std::chrono::steady_clock::time_point deadline);
  bool Working();  // open and writing; false once the history is off

 private:
  struct Item {
    Record rec;  // its Time is when it came until the board's time is read, on the writer's thread
    std::string boardTime;
    std::string placeBefore;
    bool alert = false;
    size_t size = 0;  // what it holds in memory, near enough
    uint64_t no = 0;  // the order of the alerts
  };
  void run(std::stop_token st);
  bool open();
  bool write(std::vector<Item>& batch);
  void prune(bool force);
  bool makeRoom(int64_t incoming);  // the file's size kept with `incoming` bytes still to come
  void off(const base::Error& e);
  bool restart(const base::Error& e);
  bool fault(const base::Error& e);  // true when a new file took the damaged one's place
  void hold(Store* s);

  Options opt_;
  std::mutex mu_;  // a leaf
  std::condition_variable_any cv_;
  std::deque<Item> queue_;
  uint64_t added_ = 0, done_ = 0;  // items queued so far, and written or given up
  std::condition_variable doneCv_;
  bool off_ = false;
  bool hurry_ = false;  // a Flush waits: no batch time
  bool working_ = false;
  std::string safePlace_;  // the place before the first alert not yet written
  uint64_t unwritten_ = 0;  // alerts queued or being written
  size_t queuedBytes_ = 0;
  uint64_t arrivals_ = 0, safeNo_ = 0;
  bool held_ = false;  // an alert was refused for room: the place stays before it for the run
  std::string heldPlace_;
  uint64_t heldNo_ = 0;
  std::atomic<bool> stop_{false};  // abandon_, read by a batch under way
  bool finishing_ = false;  // Finish waits: Room waits no more
  bool abandon_ = false;    // Finish gave up: nothing more is written
  Store* live_ = nullptr;   // the writer's store, for Finish to interrupt
  std::condition_variable_any roomCv_;
  int days_;
  int64_t rows_;
  int64_t bytes_;
  std::string board_;
  int64_t timeline_ = 0;

  // The writer thread's own.
  std::optional<Store> store_;
  int64_t count_ = 0;
  std::chrono::steady_clock::time_point lastWrite_{}, lastPrune_{};
  std::jthread thread_;  // last: started once everything above is ready
};

// Runs the window's questions on a thread of its own, with a connection of its own. A job with
// the same tag as one still waiting replaces it: only the newest search is worth running.
class Reader {
 public:
  explicit Reader(std::string path);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The store is null, with the error, when the database cannot be opened (or is not there yet).
  using Job = std::function<void(Store* store, const base::Error* error)>;
  void Ask(const std::string& tag, Job job);
  // Ends the query under way (its job sees an interrupted error) and drops every waiting job.
  void Cancel();

 private:
  void run(std::stop_token st);
  std::string path_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::pair<std::string, Job>> jobs_;
  Store* running_ = nullptr;
  std::optional<Store> store_;
  uint64_t inode_ = 0, device_ = 0;  // the file it has open
  std::jthread thread_;
};

}  // namespace history

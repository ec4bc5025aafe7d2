#pragma once
// The history's writer thread.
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
#include "history/record.h"
#include "history/store.h"
#include "protocol/protocol.h"

namespace history {

// Whose an alert or a note is: the board's normalised address (empty for a note of no board) and
// its timeline there.
struct Origin {
  std::string Board;
  int64_t Timeline = 0;
};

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
    std::function<void(const base::Sentence&)> Note;  // for the feed and the log, from the writer's thread
    int64_t Bytes = kDefaultBytes;  // the rows' share of the file at most
    std::string Board{};            // whose rows a file from before the board column holds
  };
  explicit Writer(Options o);
  ~Writer();  // writes what is left (unless Finish gave up), then joins
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // From any thread, returning at once. placeBefore: the place the link had before this alert on
  // its board.
  void Alert(const protocol::Alert& a, bool caughtUp, base::Time received, const std::string& placeBefore,
             const Origin& of = {});
  // A note of a board (as a lost contact is), or of none (a settings file moved aside).
  void Note(const std::string& text, base::Time at, const Origin& of = {});
  // The board's place that is safe to save: `current` when everything of the board accepted so
  // far is written (or the history is off), else the place before its first alert not yet
  // written. Saved places never run ahead of the history, so a monitor killed between the two
  // asks the board again; each board's alerts hold back only that board's place.
  std::string Place(const std::string& current, const std::string& board = {});
  void SetLimits(int days, int64_t rows);
  void SetSize(int64_t bytes);
  // Waits until everything added so far is written, or given up.
  void Flush();
  // From the link's thread, before an alert is handed over: waits while the writer holds its
  // most, so that a board sending faster than the disk takes is slowed rather than held in
  // memory. Returns at once when the history is off or finishing.
  void Room();
  // At quit, before the link stops: Room waits no more, and no batch waits its time.
  void Hurry();
  // Before the computer sleeps: what waits is written at once, without waiting for it here.
  void Now();
  // Called on the writer's thread after each batch that added rows (a search on show may match
  // them); it must return at once. Set and cleared from any thread: once cleared, never called.
  void OnWritten(std::function<void()> f);
  // At quit: writes what it can until `deadline`, then gives the rest up (a batch under way is
  // ended and rolled back). What was not written stays out of Place, so the next start asks the
  // board for it again.
  void Finish(std::chrono::steady_clock::time_point deadline);

 private:
  friend struct WriterProbe;  // tests ask whether it is writing (tests/support)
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
  bool idle_ = false;  // the writer waits for anything to write, its batch time over
  // What holds one board's place back.
  struct Pending {
    std::string safePlace;  // the place before the first alert not yet written
    uint64_t unwritten = 0;  // alerts queued or being written
    uint64_t safeNo = 0;
    bool held = false;  // an alert was refused for room: the place stays before it for the run
    std::string heldPlace;
    uint64_t heldNo = 0;
  };
  std::map<std::string, Pending> pending_;  // by board
  size_t queuedBytes_ = 0;
  uint64_t arrivals_ = 0;
  std::atomic<bool> stop_{false};  // abandon_, read by a batch under way
  bool finishing_ = false;  // Finish waits: Room waits no more
  bool abandon_ = false;    // Finish gave up: nothing more is written
  Store* live_ = nullptr;   // the writer's store, for Finish to interrupt
  std::mutex writtenMu_;    // a leaf, held while written_ runs
  std::function<void()> written_;
  std::condition_variable_any roomCv_;
  int days_;
  int64_t rows_;
  int64_t bytes_;

  // The writer thread's own.
  std::optional<Store> store_;
  int64_t count_ = 0;
  std::chrono::steady_clock::time_point lastWrite_{}, lastPrune_{};
  std::jthread thread_;  // last: started once everything above is ready
};

}  // namespace history

#include "history/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/text.h"
#include "feed/entry.h"

namespace history {

namespace {

using Clock = std::chrono::steady_clock;
// Pruned past the row limit by this much at once, so that a full history is not pruned per batch.
constexpr int64_t kPruneSlack = 100;

size_t sizeOf(const Record& r) { return sizeof(Record) + r.ID.size() + r.Kind.size() + r.Text.size() + r.Link.size() + r.Details.size(); }

std::string bounded(const std::string& s, size_t max) { return s.size() > max ? base::cut(s, max) : s; }

}  // namespace

Writer::Writer(Options o)
    : opt_(std::move(o)), days_(opt_.Days), rows_(opt_.Rows), bytes_(opt_.Bytes) {
  thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

Writer::~Writer() {
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Writer::Alert(const protocol::Alert& a, bool caughtUp, base::Time received, const std::string& placeBefore,
                   const Origin& of) {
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
  it.rec.Board = of.Board;
  it.rec.Timeline = of.Timeline;
  it.size = sizeOf(it.rec) + it.placeBefore.size() + it.boardTime.size();
  std::lock_guard lock(mu_);
  if (off_) return;
  it.no = ++arrivals_;
  Pending& p = pending_[of.Board];
  if (queuedBytes_ + it.size > kMaxQueuedBytes) {
    // No room, and the link could not wait: the alert is not kept now, and the place saved stays
    // before it for the rest of the run, so that the next start asks the board for it again.
    if (!p.held) p.heldPlace = placeBefore, p.heldNo = it.no;
    p.held = true;
    return;
  }
  if (p.unwritten++ == 0) p.safePlace = placeBefore, p.safeNo = it.no;
  ++added_;
  queuedBytes_ += it.size;
  queue_.push_back(std::move(it));
  if (idle_ && queue_.size() == 1) cv_.notify_all();
}

void Writer::Note(const std::string& text, base::Time at, const Origin& of) {
  Item it;
  it.rec.Time = at;
  it.rec.Kind = feed::kNoteType;
  it.rec.Text = bounded(text, kMaxText);
  it.rec.Board = of.Board;
  it.rec.Timeline = of.Timeline;
  it.size = sizeOf(it.rec);
  std::lock_guard lock(mu_);
  if (off_) return;
  ++added_;
  queuedBytes_ += it.size;
  queue_.push_back(std::move(it));
  if (idle_ && queue_.size() == 1) cv_.notify_all();
}

void Writer::Room() {
  std::unique_lock lock(mu_);
  roomCv_.wait(lock, [&] { return off_ || finishing_ || queuedBytes_ < kMaxQueuedBytes / 2; });
}

std::string Writer::Place(const std::string& current, const std::string& board) {
  std::lock_guard lock(mu_);
  auto it = pending_.find(board);
  if (off_ || it == pending_.end()) return current;
  const Pending& p = it->second;
  if (p.held && (p.unwritten == 0 || p.heldNo < p.safeNo)) return p.heldPlace;
  return p.unwritten == 0 ? current : p.safePlace;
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

void Writer::Flush() {
  std::unique_lock lock(mu_);
  uint64_t target = added_;
  hurry_ = true;
  cv_.notify_all();
  doneCv_.wait(lock, [&] { return done_ >= target; });
}

void Writer::Now() {
  {
    std::lock_guard lock(mu_);
    hurry_ = true;
  }
  cv_.notify_all();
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

void Writer::OnWritten(std::function<void()> f) {
  std::lock_guard lock(writtenMu_);
  written_ = std::move(f);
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
  if (opt_.Note) opt_.Note(base::say("The history is off until the monitor starts again: %s", e));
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
    opt_.Note(base::say("%s could not be read (%s); it was moved to %s and a new history started", opt_.Path,
                        e.innermost(), moved));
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
  int64_t added = 0;
  for (const auto& r : recs) added += r.Seq != 0;
  count_ += added;
  if (added > 0) {
    std::lock_guard lock(writtenMu_);
    if (written_) written_();
  }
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
      // At most one transaction per batch time: what comes in meanwhile joins the next. The batch
      // time is slept out whatever comes, so that alerts that keep coming wake the writer once a
      // batch; one that was idle longer is woken by the first alert and writes it at once.
      auto due = lastWrite_ + opt_.Batch;
      if (!off_ && Clock::now() < due) cv_.wait_until(lock, st, due, [&] { return hurry_ || abandon_; });
      idle_ = true;
      cv_.wait(lock, st, [&] { return !queue_.empty() || abandon_; });
      idle_ = false;
      if (queue_.empty() || abandon_) break;  // stopped with nothing left, or given up
      if (!finishing_) hurry_ = false;
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
    }
    std::map<std::string, uint64_t> alerts;  // by board, counted before the records move to the store
    for (const auto& it : batch)
      if (it.alert) ++alerts[it.rec.Board];
    bool written = opened && store_ && write(batch);
    lastWrite_ = Clock::now();
    std::lock_guard lock(mu_);
    for (const auto& it : batch) queuedBytes_ -= std::min(queuedBytes_, it.size);
    roomCv_.notify_all();
    if (abandon_ && !written) break;  // the batch was ended: its alerts stay out of the place
    size_t seek = 0;  // boards whose first alert not yet written is to be found again
    for (const auto& [board, n] : alerts) {
      Pending& p = pending_[board];
      p.unwritten -= std::min(p.unwritten, n);
      p.safeNo = 0;
      seek += p.unwritten > 0;
    }
    for (auto it = queue_.begin(); seek > 0 && it != queue_.end(); ++it) {
      if (!it->alert) continue;
      Pending& p = pending_[it->rec.Board];
      if (p.unwritten > 0 && p.safeNo == 0) p.safePlace = it->placeBefore, p.safeNo = it->no, --seek;
    }
    if (off_) {
      // Given up: what waits is dropped, and nothing holds the place back any more.
      done_ += queue_.size();
      queue_.clear();
      queuedBytes_ = 0;
      pending_.clear();
    }
    done_ += batch.size();
    doneCv_.notify_all();
  }
  hold(nullptr);
}

}  // namespace history

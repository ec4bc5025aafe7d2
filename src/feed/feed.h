#pragma once
// The feed: the board's alerts and the monitor's own notes, in order of arrival, bounded, and free
// of duplicate alerts. Rows are immutable and shared, so handing the whole feed to the window
// copies pointers, not text.
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "feed/entry.h"
#include "protocol/protocol.h"

namespace feed {

// What a row keeps of the board's text at most; real boards stay far below (a text is one line,
// a link one path), and the bounds keep 500 rows and the saved 200 to a few megabytes whatever a
// board sends.
inline constexpr size_t kMaxType = 128, kMaxText = 4096, kMaxLink = 2048;

using Row = std::shared_ptr<const Entry>;
using Rows = std::vector<Row>;

// What a feed did since it was last asked: rows put at the top, and how many rows it holds now, so
// a view drops the oldest beyond that. After a reset the rows are the whole feed.
struct Change {
  Rows added;  // newest first
  size_t size = 0;
  bool reset = false;
};

class Feed {
 public:
  // max is positive; saved rows come newest first, as Entries gives them.
  Feed(int max, const std::vector<Entry>& saved);

  // Whether the alert became a row: an identifier already in the feed from the same board is
  // refused. board: the board's address when the feed has several, else empty.
  bool AddAlert(const protocol::Alert& a, bool missed, const base::Time& now, const std::string& board = {});
  void AddNote(const std::string& text, const base::Time& now, const std::string& board = {});
  int Len() const { return static_cast<int>(entries_.size()); }
  // 0 is the newest.
  const Entry& At(int i) const { return *entries_[entries_.size() - 1 - static_cast<size_t>(i)]; }
  // The newest n rows, newest first; n of zero or less, or above Len, gives all.
  Rows Entries(int n) const;
  void Clear();
  // The board's numbers went back: those of its rows shown so far belong to other alerts.
  void NewTimeline(const std::string& board = {});
  // What changed since the last call (or since the feed was made or cleared: a reset).
  Change TakeChange();

 private:
  // A row whose identifier is set in ids_ already, or that has none.
  void push(Row row);
  void add(Row row);
  int max_;
  size_t fresh_ = 0;  // rows added since the last TakeChange
  bool reset_ = true;
  std::deque<Row> entries_;  // oldest first
  // The row that holds each identifier, by board and identifier: two boards give the same numbers.
  std::unordered_map<std::string, const Entry*> ids_;
};

}  // namespace feed

#pragma once
// The history: every alert the link accepts and every note of the monitor's own, kept in
// history.db (SQLite, WAL) in the settings directory for as long as the sysop says. One thread
// writes (the Writer, in batches); the window's questions run on a thread of their own (the
// Reader). Neither ever runs on the user-interface thread or under the controller's lock.
// This header holds what a row is, what a search asks and what the chart counts, with the limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/time.h"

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

struct Record {
  int64_t Seq = 0;  // the order of arrival; 0 until written
  std::string ID;   // the board's identifier; empty for a note
  base::Time Time;
  std::string Kind, Text, Link, Details;
  bool CaughtUp = false;  // came in a catch-up, not live
  // The board (its normalised address) and its timeline: a board restored from a backup gives
  // the same numbers again, to other alerts, on a new timeline. Empty for a note of no board.
  std::string Board{};
  int64_t Timeline = 0;
  // When the monitor had it (zero: its Time): retention goes by this, not by a board's clock,
  // and the chart puts no alert after it.
  base::Instant Received{};
  bool operator==(const Record&) const = default;
};

struct Query {
  std::string Words;             // as the sysop typed them; empty for every row
  std::string Kind;              // empty for every kind
  base::Instant From{}, To{};    // zero for no bound; To is excluded
  std::string Board;             // empty for every board; a board's search has the notes of none too
};

// Alerts of one kind in one hour (hours since 1970, UTC): the hour the board gives, or the one
// the monitor received them in when that is earlier.
struct Count {
  int64_t Hour = 0;
  std::string Kind;
  int64_t N = 0;
  bool operator==(const Count&) const = default;
};

}  // namespace history

#pragma once
#include <string>

#include "base/time.h"

namespace feed {

// The type of the monitor's own notes: no kind a board sends, so a note is never taken for an alert.
inline constexpr char kNoteType[] = "monitor";

// One row of the feed: an alert from the board, or a note of the monitor's own (type kNoteType).
struct Entry {
  std::string ID;
  base::Time Time;
  std::string Type;
  std::string Text;
  std::string Link;
  bool Missed = false;
  // A row of the history: the board whose page its link is on (empty: the board the monitor hears).
  std::string Board{};
  bool operator==(const Entry&) const = default;
};

}  // namespace feed

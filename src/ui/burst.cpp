#include "ui/burst.h"

#include <algorithm>

#include "base/i18n.h"

namespace ui {

namespace {

// Labels listed in the summary at the most; a board with more kinds in one burst gets the rest
// counted together.
constexpr size_t kListed = 5;
// Labels counted one by one at the most: a board may send any number of kinds of its own.
constexpr size_t kCounted = 64;

}  // namespace

Burst::Do Burst::Add(const std::string& label, Clock::time_point now, const std::string& board) {
  if (summarising_ && now - last_ >= kWindow) {
    // Quiet for a window: the burst is over, and the next one is told as it comes.
    summarising_ = pending_ = false;
    total_ = others_ = 0;
    counts_.clear();
  }
  last_ = now;
  if (!summarising_) {
    std::erase_if(shown_, [&](Clock::time_point t) { return now - t >= kWindow; });
    if (static_cast<int>(shown_.size()) < kFree) {
      shown_.push_back(now);
      return Do::Notify;
    }
    summarising_ = true;
    shown_.clear();
  }
  ++total_;
  auto it = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.board == board && c.label == label; });
  if (it != counts_.end())
    ++it->n;
  else if (counts_.size() < kCounted)
    counts_.push_back({board, label, 1});
  else
    ++others_;
  if (total_ == 1) {
    summarySent_ = now;
    return Do::Summary;
  }
  if (now - summarySent_ >= kUpdate) {
    summarySent_ = now;
    pending_ = false;
    return Do::Update;
  }
  pending_ = true;
  return Do::Wait;
}

std::optional<Burst::Clock::time_point> Burst::NextUpdate() const {
  if (!pending_) return std::nullopt;
  return summarySent_ + kUpdate;
}

bool Burst::Due(Clock::time_point now) {
  if (!pending_ || now - summarySent_ < kUpdate) return false;
  pending_ = false;
  summarySent_ = now;
  return true;
}

std::string Burst::Title() const {
  return base::tfn("%d more alert", "%d more alerts", static_cast<unsigned long>(total_), total_);
}

std::string Burst::Body() const {
  // The most frequent kinds are listed, the rest counted together.
  auto counts = counts_;
  std::stable_sort(counts.begin(), counts.end(), [](const Count& x, const Count& y) { return x.n > y.n; });
  int rest = others_;
  for (size_t i = kListed; i < counts.size(); ++i) rest += counts[i].n;
  if (counts.size() > kListed) counts.resize(kListed);
  bool boards = std::any_of(counts.begin(), counts.end(), [](const Count& c) { return !c.board.empty(); });
  std::string out;
  if (!boards) {
    for (const Count& c : counts) {
      if (!out.empty()) out += ", ";
      out += base::tf("%s: %d", c.label, c.n);
    }
  } else {
    // A line per board, in the order of its busiest kind, its kinds after its name.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const Count& c : counts) {
      auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == c.board; });
      if (line == lines.end()) {
        lines.emplace_back(c.board, "");
        line = lines.end() - 1;
      }
      if (!line->second.empty()) line->second += ", ";
      // TRANSLATORS: a kind of alert and how many came, in a board's line of a summary: "Web visit 3".
      line->second += base::tfc("burst", "%s %d", c.label, c.n);
    }
    for (const auto& [board, kinds] : lines) {
      if (!out.empty()) out += "\n";
      // TRANSLATORS: a board's line in a summary of alerts: its name, then its kinds and their counts.
      out += base::tf("%s — %s", board, kinds);
    }
  }
  // TRANSLATORS: how many alerts of the kinds not listed before it, at the end of a list.
  if (rest > 0) out += ", " + base::tf("others: %d", rest);
  return out;
}

}  // namespace ui

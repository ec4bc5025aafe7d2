#pragma once
// Desktop notifications through a burst of alerts (a crawler on the board's pages, a flood of
// sign-ups): the first few as they come, then one summary that is kept up to date in place, until
// the board has been quiet for a while. Plain C++, and time is always passed in.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class Burst {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFree = 3;                           // notifications in any window
  static constexpr Clock::duration kWindow = std::chrono::seconds(10);
  static constexpr Clock::duration kUpdate = std::chrono::seconds(1);  // the summary's pace

  enum class Do {
    Notify,   // show this one as it is
    Summary,  // a burst began: show the summary as a new notification
    Update,   // the summary changed: show it again in place of the last
    Wait,     // counted; the summary is updated once NextUpdate comes
  };

  // A notification asked for, with the title it would have (the kind's label) and, with several
  // boards, the name of its board.
  Do Add(const std::string& label, Clock::time_point now, const std::string& board = {});
  // When a held-back update of the summary falls due; none when nothing waits.
  std::optional<Clock::time_point> NextUpdate() const;
  // Whether the held-back update is due now; it is then taken as sent.
  bool Due(Clock::time_point now);

  std::string Title() const;  // "14 more alerts"
  // "Web visit: 9, New user: 5", the most frequent first; with several boards a line for each
  // board, the busiest first: "main — Web visit 9, New user 5".
  std::string Body() const;

 private:
  std::vector<Clock::time_point> shown_;  // the notifications of the last window
  bool summarising_ = false;
  Clock::time_point last_{};         // the last notification asked for
  Clock::time_point summarySent_{};  // the summary's last showing
  bool pending_ = false;
  int total_ = 0;
  struct Count {
    std::string board, label;
    int n;
  };
  std::vector<Count> counts_;  // by board and label, in order of first appearance
  int others_ = 0;                                   // past the labels counted one by one
};

}  // namespace ui

#pragma once
// When the window shows the feed's next change. The first change after a quiet moment is shown
// within a frame of the screen; while alerts keep coming, the changes are gathered and shown four
// times a second, each showing laying out and repainting the whole list. Past about ten rows a
// second no one reads them one by one at that pace: through such a flood the list moves once a
// second, a page that holds still long enough to read, at a quarter of the cost, until the stream
// slows again. Hidden in the tray, the list is laid out for no one and brought up to date seldom.
#include <chrono>
#include <cstddef>

namespace ui {

class FeedPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFrame = std::chrono::milliseconds(16), kPace = std::chrono::milliseconds(250),
                        kFloodPace = std::chrono::milliseconds(1000), kUnseenPace = std::chrono::milliseconds(5000);
  // A flood begins at a showing that brings rows at this rate or more, and ends at one below the
  // second: a stream near the one does not switch pace at every showing.
  static constexpr double kFloodFrom = 12, kFloodUntil = 6;

  // A showing at `at` that brought `rows` rows new to the list.
  void shown(Clock::time_point at, size_t rows) {
    double seconds = std::chrono::duration<double>(at - last_).count();
    double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0;
    flood_ = rate >= (flood_ ? kFloodUntil : kFloodFrom);
    last_ = at;
  }
  // How long a change that came at `now` waits to be shown; unseen: no window shows the feed.
  std::chrono::milliseconds wait(Clock::time_point now, bool unseen) const {
    auto pace = unseen ? kUnseenPace : flood_ ? kFloodPace : kPace;
    auto since = now - last_;
    return since >= pace ? kFrame : std::chrono::ceil<std::chrono::milliseconds>(pace - since);
  }

 private:
  Clock::time_point last_{};
  bool flood_ = false;
};

}  // namespace ui

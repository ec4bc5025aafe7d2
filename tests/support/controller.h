#pragma once
// What the controller's tests need of it beyond its public face: every alert it takes, and the
// first board's address and token given alone, as the settings window of one board gives them.
#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "monitor/controller.h"

namespace monitor {

struct ControllerProbe {
  // Told of every alert taken from the link, in order, with the lock held: record it and return.
  // Set before Start.
  static void OnAccepted(Controller& c, std::function<void(const protocol::Alert&)> f) {
    c.accepted_ = [f = std::move(f)](size_t, const protocol::Alert& a) { f(a); };
  }
  // The same with the board's place in the settings' order.
  static void OnAcceptedFrom(Controller& c, std::function<void(size_t, const protocol::Alert&)> f) {
    c.accepted_ = std::move(f);
  }
  // The first board's address and token from next, the other boards and the first one's name as
  // they are.
  static base::Result<std::string> Apply(Controller& c, const config::Config& next) {
    auto boards = c.Config().Boards;
    boards.front().Board = next.Boards.front().Board;
    boards.front().Token = next.Boards.front().Token;
    return c.SetBoards(std::move(boards));
  }
  // The address the first board's link follows, normalised.
  static std::string Board(Controller& c) {
    std::lock_guard lock(c.mu_);
    return c.boards_.front()->place().Board;
  }
  // A kind's label as the boards list it, else the kind itself.
  static std::string Label(Controller& c, const std::string& type) {
    auto types = c.Types();
    auto t = std::find_if(types.begin(), types.end(), [&](const auto& k) { return k.Type == type; });
    return t == types.end() ? type : t->Label;
  }
};

}  // namespace monitor

namespace testsupport {

// The place a state holds for the board at i in the settings' order; an empty one before the
// state holds it (a file not saved yet).
inline config::Place placeOf(const config::State& s, size_t i = 0) {
  return i < s.Boards.size() ? s.Boards[i] : config::Place{};
}

}  // namespace testsupport

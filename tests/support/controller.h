#pragma once
// What the controller's tests need of it beyond its public face: every alert it takes.
#include <functional>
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
};

}  // namespace monitor

#pragma once
// Waiting for what no recorder announces (a file's contents, another process's doing): polls the
// condition until it holds or the deadline passes. The deadline is generous, since the machine may
// be slow and shared and the build instrumented; a test that passes never waits for it.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace testsupport

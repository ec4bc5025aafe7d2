#pragma once
// Counting this process's threads, for tests that check none is left running. The kernel lists a
// joined thread for a moment after its join returns (the thread is still finishing its exit), so
// counts are taken once such a thread is gone, never just after a join.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "support/eventually.h"

namespace testsupport {

inline size_t threads() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Starts and joins one thread, which brings up what the first thread of a process starts with it
// (a sanitizer's helper), and returns once the kernel no longer lists the joined one.
inline bool firstThreadGone() {
  std::atomic<pid_t> tid = 0;
  std::jthread([&] { tid = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  std::string path = "/proc/self/task/" + std::to_string(tid.load());
  return eventually([&] { return !std::filesystem::exists(path); });
}

}  // namespace testsupport

#pragma once
// The history's reader thread: the window's questions, away from the user-interface thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "history/store.h"

namespace history {

// Runs the window's questions on a thread of its own, with a connection of its own. A job with
// the same tag as one still waiting replaces it: only the newest search is worth running.
class Reader {
 public:
  explicit Reader(std::string path);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The store is null, with the error, when the database cannot be opened (or is not there yet).
  using Job = std::function<void(Store* store, const base::Error* error)>;
  void Ask(const std::string& tag, Job job);
  // Ends the query under way (its job sees an interrupted error) and drops every waiting job.
  void Cancel();
  // Cancel, and returns once no job runs: after it, no job given so far is called. Not from a job.
  void Forget();

 private:
  void run(std::stop_token st);
  std::string path_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::pair<std::string, Job>> jobs_;
  Store* running_ = nullptr;
  bool busy_ = false;  // a job runs
  std::condition_variable_any idle_;
  std::optional<Store> store_;
  uint64_t inode_ = 0, device_ = 0;  // the file it has open
  std::jthread thread_;
};

}  // namespace history

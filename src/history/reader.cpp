#include "history/reader.h"

#include <sys/stat.h>

namespace history {

Reader::Reader(std::string path) : path_(std::move(path)) {
  thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

Reader::~Reader() {
  Cancel();
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Reader::Ask(const std::string& tag, Job job) {
  {
    std::lock_guard lock(mu_);
    auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.first == tag; });
    if (same != jobs_.end())
      same->second = std::move(job);
    else
      jobs_.emplace_back(tag, std::move(job));
  }
  cv_.notify_all();
}

void Reader::Cancel() {
  std::lock_guard lock(mu_);
  jobs_.clear();
  if (running_) running_->Interrupt();
}

void Reader::Forget() {
  std::unique_lock lock(mu_);
  jobs_.clear();
  if (running_) running_->Interrupt();
  idle_.wait(lock, [&] { return !busy_; });
}

void Reader::run(std::stop_token st) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, st, [&] { return !jobs_.empty(); });
      if (st.stop_requested()) return;
      job = std::move(jobs_.front().second);
      jobs_.erase(jobs_.begin());
      busy_ = true;
    }
    // Opened at the first question, and again when the file under the name is another: the writer
    // may make it later, or move a damaged one aside and start a new one.
    std::optional<base::Error> err;
    struct stat st {};
    if (store_ && (::stat(path_.c_str(), &st) != 0 || st.st_ino != inode_ || st.st_dev != device_)) store_.reset();
    if (!store_) {
      auto s = Store::OpenExisting(path_);
      if (s) {
        store_.emplace(std::move(*s));
        st = {};
        (void)::stat(path_.c_str(), &st);
        inode_ = st.st_ino;
        device_ = st.st_dev;
      } else {
        err = s.error();
      }
    }
    {
      std::lock_guard lock(mu_);
      running_ = store_ ? &*store_ : nullptr;
    }
    job(store_ ? &*store_ : nullptr, err ? &*err : nullptr);
    job = nullptr;  // what it holds goes before Forget returns
    std::lock_guard lock(mu_);
    running_ = nullptr;
    busy_ = false;
    idle_.notify_all();
  }
}


}  // namespace history

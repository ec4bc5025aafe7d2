#pragma once
// Recording collaborators for the controller: they only record, as the real window and player
// do, and let a test wait (bounded) for what it expects.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "monitor/controller.h"

namespace testsupport {

struct Call {
  enum Kind { Feed, Notify, Status, Types, Play } kind;
  explicit Call(Kind k) : kind(k) {}
  feed::Rows rows;
  std::string title, body, link;
  client::Status status;
  bool muted = false;
  std::vector<protocol::AlertType> types;
  cues::Setting sound;
  size_t board = 0;  // the board's place in the settings, and its name
  std::string name;
};

class Calls {
 public:
  void add(Call c) {
    std::lock_guard l(mu_);
    calls_.push_back(std::move(c));
    cv_.notify_all();
  }
  std::vector<Call> all() {
    std::lock_guard l(mu_);
    return calls_;
  }
  std::vector<Call> of(Call::Kind k) {
    std::vector<Call> out;
    for (auto& c : all())
      if (c.kind == k) out.push_back(c);
    return out;
  }
  bool waitFor(const std::function<bool(const std::vector<Call>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, timeout, [&] { return pred(calls_); });
  }
  // Waits for a status call in the given state; with a note text, for a feed holding that note.
  bool waitState(client::State s, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([&](const auto& calls) {
      for (const auto& c : calls)
        if (c.kind == Call::Status && c.status.State == s) return true;
      return false;
    }, timeout);
  }
  // For use inside waitFor's predicate too, which must not call back into Calls.
  static size_t countState(const std::vector<Call>& calls, client::State s) {
    size_t n = 0;
    for (auto& c : calls) n += c.kind == Call::Status && c.status.State == s;
    return n;
  }
  size_t countState(client::State s) { return countState(all(), s); }
  bool waitNote(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([&](const auto& calls) {
      for (const auto& c : calls)
        if (c.kind == Call::Feed)
          for (const auto& r : c.rows)
            if (r->Type == "monitor" && r->Text == text) return true;
      return false;
    }, timeout);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

class RecordingUI : public monitor::UI {
 public:
  explicit RecordingUI(Calls& c) : calls_(c) {}
  // Recorded as the whole feed after the change, as a window that applies changes shows it.
  void FeedChanged(feed::Change change) override {
    if (change.reset) shown_.clear();
    shown_.insert(shown_.begin(), change.added.begin(), change.added.end());
    shown_.resize(change.size);
    Call c(Call::Feed);
    c.rows = shown_;
    calls_.add(std::move(c));
  }
  void SettingsChanged(const monitor::SettingsView& s) override {
    std::lock_guard l(mu_);
    shownSettings_ = s;
  }
  monitor::SettingsView shownSettings() {
    std::lock_guard l(mu_);
    return shownSettings_;
  }
  void Status(size_t board, const std::string& name, const client::Status& s, bool muted) override {
    Call c(Call::Status);
    c.board = board;
    c.name = name;
    c.status = s;
    c.muted = muted;
    calls_.add(std::move(c));
  }
  void Notify(size_t board, const std::string& title, const std::string& body, const std::string& link) override {
    Call c(Call::Notify);
    c.board = board;
    c.title = title;
    c.body = body;
    c.link = link;
    calls_.add(std::move(c));
  }
  void TypesChanged(std::vector<protocol::AlertType> types) override {
    Call c(Call::Types);
    c.types = std::move(types);
    calls_.add(std::move(c));
  }

 private:
  Calls& calls_;
  feed::Rows shown_;
  std::mutex mu_;
  monitor::SettingsView shownSettings_;
};

class RecordingPlayer : public monitor::Player {
 public:
  explicit RecordingPlayer(Calls& c) : calls_(c) {}
  // Tones are not looked up here: this one name stands for a tone the real player does not know.
  static constexpr const char* kUnknownTone = "no-such-tone";
  std::optional<base::Error> Check(const cues::Setting& s) override {
    if (!s.File.empty() && ::access(s.File.c_str(), R_OK) != 0) return base::Error("open " + s.File + ": No such file or directory");
    if (s.File.empty() && s.Tone == kUnknownTone) return base::Error("there is no built-in sound \"" + s.Tone + "\"");
    return std::nullopt;
  }
  void Play(const cues::Setting& s) override {
    Call c(Call::Play);
    c.sound = s;
    calls_.add(std::move(c));
  }

 private:
  Calls& calls_;
};

// The real store, with saves counted and a switch to make them fail.
class CountingSaver : public monitor::Saver {
 public:
  explicit CountingSaver(config::Store s) : store_(std::move(s)) {}
  base::Status SaveConfig(const config::Config& c) override {
    configSaves++;
    if (failing) return base::fail("disk full");
    return store_.SaveConfig(c);
  }
  base::Status SaveState(const config::State& s) override {
    stateSaves++;
    if (failing) return base::fail("disk full");
    return store_.SaveState(s);
  }
  std::atomic<int> configSaves{0}, stateSaves{0};
  std::atomic<bool> failing{false};

 private:
  config::Store store_;
};

}  // namespace testsupport

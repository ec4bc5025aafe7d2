// The monitor without a window or sound, for the crash test: a real controller saving to a real
// settings directory, printing the identifier of every alert row it gets, until it is killed.
// Usage: headless SETTINGS_DIR SAVE_DELAY_MS
#include <cstdio>
#include <set>
#include <thread>

#include "monitor/monitor.h"

namespace {

class PrintingUI : public monitor::UI {
 public:
  void FeedChanged(feed::Rows rows) override {
    for (const auto& r : rows)
      if (!r->ID.empty() && printed_.insert(r->ID).second) std::printf("%s\n", r->ID.c_str());
    std::fflush(stdout);
  }
  void Notify(const std::string&, const std::string&) override {}
  void Status(const client::Status&, bool) override {}
  void TypesChanged(std::vector<protocol::AlertType>) override {}

 private:
  std::set<std::string> printed_;
};

class SilentPlayer : public monitor::Player {
 public:
  std::optional<base::Error> Check(const cues::Setting&) override { return std::nullopt; }
  void Play(const cues::Setting&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  config::Store store(argv[1]);
  auto cfg = store.LoadConfig();
  auto place = store.LoadState();
  if (!place.warnings.empty()) {
    std::fprintf(stderr, "%s\n", place.warnings[0].c_str());
    return 3;
  }
  monitor::StoreSaver saver(store);
  PrintingUI ui;
  SilentPlayer player;
  auto ctl = monitor::Controller::New(cfg.config, place.state, saver, ui, player);
  ctl->SaveDelay = std::chrono::milliseconds(std::atoi(argv[2]));
  ctl->Start();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

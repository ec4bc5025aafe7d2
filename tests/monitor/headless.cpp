// The monitor without a window or sound, for the crash test: a real controller saving to a real
// settings directory, printing the identifier of every alert it accepts from the link, until it is
// killed ("BOARD ID" with several boards). Printed as accepted, not as shown: a replay's rows reach the window only at its end.
// With "history", it keeps its history in SETTINGS_DIR/history.db.
// Usage: headless SETTINGS_DIR SAVE_DELAY_MS [history]
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "monitor/controller.h"
#include "support/controller.h"

namespace {

class QuietUI : public monitor::UI {
 public:
  void FeedChanged(feed::Change) override {}
  void SettingsChanged(const monitor::SettingsView&) override {}
  void Status(size_t, const std::string&, const client::Status&, bool) override {}
  void Notify(size_t, const std::string&, const std::string&, const std::string&) override {}
  void TypesChanged(std::vector<protocol::AlertType>) override {}
};

class SilentPlayer : public monitor::Player {
 public:
  std::optional<base::Error> Check(const cues::Setting&) override { return std::nullopt; }
  void Play(const cues::Setting&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "history")) return 2;
  config::Store store(argv[1]);
  auto cfg = store.LoadConfig();
  auto place = store.LoadState();
  if (!place.warnings.empty()) {
    std::fprintf(stderr, "%s\n", place.warnings[0].english.c_str());
    return 3;
  }
  monitor::StoreSaver saver(store);
  QuietUI ui;
  SilentPlayer player;
  monitor::Controller::Options o;
  o.Config = cfg.config;
  o.State = place.state;
  o.SaveDelay = std::chrono::milliseconds(std::atoi(argv[2]));
  std::optional<history::Writer> history;
  if (argc == 4) {
    history.emplace(history::Writer::Options{std::string(argv[1]) + "/history.db", cfg.config.HistoryDays,
                                              cfg.config.HistoryRows, std::chrono::milliseconds(500), {}});
    o.History = &*history;
  }
  auto ctl = monitor::Controller::New(std::move(o), saver, ui, player);
  // With several boards, each identifier after its board's place in the settings.
  bool several = cfg.config.Boards.size() > 1;
  monitor::ControllerProbe::OnAcceptedFrom(*ctl, [several](size_t board, const protocol::Alert& a) {
    if (several)
      std::printf("%zu %s\n", board, a.ID.c_str());
    else
      std::printf("%s\n", a.ID.c_str());
    std::fflush(stdout);
  });
  ctl->Start();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

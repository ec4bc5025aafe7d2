// Whatever kinds of alert a board lists in its hello, the list the settings window builds its rows
// from has one entry per type, none without a type, the monitor's own three last and unchanged,
// and a bounded length.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "monitor/controller.h"
#include "protocol/protocol.h"

namespace {

struct NoUI : monitor::UI {
  void FeedChanged(feed::Change) override {}
  void SettingsChanged(const monitor::SettingsView&) override {}
  void Status(size_t, const std::string&, const client::Status&, bool) override {}
  void Notify(size_t, const std::string&, const std::string&, const std::string&) override {}
  void TypesChanged(std::vector<protocol::AlertType>) override {}
};
struct NoPlayer : monitor::Player {
  std::optional<base::Error> Check(const cues::Setting&) override { return std::nullopt; }
  void Play(const cues::Setting&) override {}
};
struct NoSaver : monitor::Saver {
  base::Status SaveConfig(const config::Config&) override { return {}; }
  base::Status SaveState(const config::State&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = protocol::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (d.message.Types.empty()) return 0;
  static NoUI ui;
  static NoPlayer player;
  static NoSaver saver;
  // Saved kinds take the same road as a hello's: through the controller's own list.
  monitor::Controller::Options o;
  o.Config = config::Defaults();
  o.State.Boards = {{"", "", "", 0, d.message.Types}};  // the place of the board not set up
  auto ctl = monitor::Controller::New(std::move(o), saver, ui, player);
  auto types = ctl->Types();
  const auto& own = monitor::monitorTypes();
  if (types.size() < own.size() || types.size() > 100 + own.size()) std::abort();
  std::set<std::string> seen;
  for (const auto& t : types)
    if (t.Type.empty() || !seen.insert(t.Type).second) std::abort();
  for (size_t i = 0; i < own.size(); ++i)
    if (!(types[types.size() - own.size() + i] == own[i])) std::abort();
  return 0;
}

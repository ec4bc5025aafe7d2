// The controller's settings operations: the list of boards made to follow the settings, and the
// settings that are only kept, saved at once.
#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "monitor/controller.h"

namespace monitor {

namespace {

std::string normalised(const std::string& board) {
  auto n = protocol::NormaliseBoard(board);
  return n ? *n : std::string();
}

}  // namespace

config::Config Controller::Config() {
  std::lock_guard lock(mu_);
  return cfg_.Clone();
}

bool Controller::Muted() {
  std::lock_guard lock(mu_);
  return cfg_.Muted;
}

base::Result<std::string> Controller::SetBoards(std::vector<config::BoardSettings> boards) {
  std::lock_guard apply(applyMu_);
  for (auto& b : boards) {
    auto board = protocol::NormaliseBoard(b.Board);
    if (!board && !b.Board.empty()) return base::fail(board.error());
    b.Board = board ? *board : std::string();
  }
  if (boards.empty()) boards.emplace_back();
  return applyLocked(std::move(boards));
}

base::Result<std::string> Controller::applyLocked(std::vector<config::BoardSettings> given) {
  // A board listed twice would be followed twice: the first stands. Addresses kept from the file
  // are compared as the links follow them, normalised.
  std::vector<config::BoardSettings> wanted;
  auto address = [](const config::BoardSettings& b) { return normalised(b.Board); };
  for (auto& b : given)
    if (wanted.empty() ||
        std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return address(w) == address(b); }))
      wanted.push_back(std::move(b));

  // Only the boards come from the form: a mute or a cue changed while an old link stops must stay
  // as it is now.
  std::vector<config::BoardSettings> before;
  config::Config copy;
  {
    std::lock_guard lock(mu_);
    before = std::exchange(cfg_.Boards, wanted);
    copy = cfg_.Clone();
  }
  if (auto saved = store_.SaveConfig(copy); !saved) {
    std::lock_guard lock(mu_);
    if (cfg_.Boards == wanted) cfg_.Boards = std::move(before);
    return base::fail(base::Error(base::say("could not save the settings"), saved.error()));
  }

  // A link goes on when its board is still wanted with the same token and the same certificate
  // trusted, and it has not given up; every other one stops.
  auto wantedAs = [&](const Board& b) {
    return std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return address(w) == b.place().Board; });
  };
  std::vector<Board*> stopping;
  std::vector<BoardView> shownBefore;
  {
    std::lock_guard lock(mu_);
    for (const auto& b : boards_) {
      shownBefore.push_back({b->place().Board, b->settings().Name});
      auto w = wantedAs(*b);
      if (w == wanted.end() || w->Token != b->settings().Token || w->Certificate != b->settings().Certificate ||
          b->status().State == client::Stopped)
        stopping.push_back(b.get());
    }
  }
  stopLinks(stopping);

  std::lock_guard lock(mu_);
  // Each board wanted takes the board of its address, with its place and link; a new one starts
  // afresh.
  std::vector<std::unique_ptr<Board>> old = std::move(boards_);
  boards_.clear();
  bool anyStays = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    auto same =
        std::find_if(old.begin(), old.end(), [&](const auto& b) { return b && b->place().Board == address(wanted[i]); });
    anyStays |= same != old.end();
    if (same != old.end()) {
      boards_.push_back(std::move(*same));
      boards_.back()->Update(i, wanted[i]);
    } else {
      boards_.push_back(std::make_unique<Board>(sink(), i, wanted[i], config::Place{}));
    }
  }
  std::vector<BoardView> shownAfter;
  for (const auto& b : boards_) shownAfter.push_back({b->place().Board, b->settings().Name});
  if (!anyStays) {
    // Another board altogether: what the feed showed was the old one's.
    feed_.Clear();
    Show();
  }
  if (shownAfter != shownBefore) {
    ui_.SettingsChanged(settingsViewLocked());
    ui_.TypesChanged(typesLocked());
    SaveSoon();
  }
  allStatusLocked();
  for (auto& b : boards_)
    if (!b->Running() && !closed_) startLocked(*b);
  return boards_.front()->place().Board;
}

base::Status Controller::change(const std::function<void(config::Config&)>& edit) {
  config::Config copy;
  {
    std::lock_guard lock(mu_);
    edit(cfg_);
    copy = cfg_.Clone();
  }
  return store_.SaveConfig(copy);
}

base::Status Controller::SetMuted(bool muted) {
  auto saved = change([&](config::Config& c) {
    c.Muted = muted;
    c.MutedUntil.clear();
    scheduleUnmuteLocked();
    allStatusLocked();
    ui_.SettingsChanged(settingsViewLocked());
  });
  // The button has changed already: a mute that could not be saved is still a mute, said in the log.
  if (!saved) log("Could not save the settings: " + saved.error().english());
  return saved;
}

base::Status Controller::MuteUntil(base::Time end) {
  auto saved = change([&](config::Config& c) {
    c.Muted = true;
    c.MutedUntil = base::formatRFC3339(end);
    scheduleUnmuteLocked();
    allStatusLocked();
    ui_.SettingsChanged(settingsViewLocked());
  });
  if (!saved) log("Could not save the settings: " + saved.error().english());
  return saved;
}

base::Status Controller::SetQuietHours(std::optional<config::QuietHours> quiet) {
  return change([&](config::Config& c) {
    c.Quiet = std::move(quiet);
    ui_.SettingsChanged(settingsViewLocked());
  });
}

base::Status Controller::SetCue(const std::string& key, const cues::Setting& s) {
  return change([&](config::Config& c) { c.Cues[key] = s; });
}

base::Status Controller::SetKeepInTray(bool keep) {
  return change([&](config::Config& c) {
    c.KeepInTray = keep;
    ui_.SettingsChanged(settingsViewLocked());
  });
}

base::Status Controller::SetAppearance(const std::string& appearance) {
  return change([&](config::Config& c) {
    c.Appearance = appearance;
    ui_.SettingsChanged(settingsViewLocked());
  });
}

base::Status Controller::SetChartFolded(bool folded) {
  return change([&](config::Config& c) { c.ChartFolded = folded; });
}

base::Status Controller::SetHistoryLimits(int days, int64_t rows) {
  days = std::clamp(days, config::kMinHistoryDays, config::kMaxHistoryDays);
  rows = std::clamp(rows, config::kMinHistoryRows, config::kMaxHistoryRows);
  if (opt_.History) opt_.History->SetLimits(days, rows);
  return change([&](config::Config& c) {
    c.HistoryDays = days;
    c.HistoryRows = rows;
  });
}

base::Status Controller::SetHistorySize(int64_t megabytes) {
  megabytes = std::clamp(megabytes, config::kMinHistoryMegabytes, config::kMaxHistoryMegabytes);
  if (opt_.History) opt_.History->SetSize(megabytes << 20);
  return change([&](config::Config& c) { c.HistoryMegabytes = megabytes; });
}

base::Status Controller::Test(const cues::Setting& s) {
  if (auto err = player_.Check(s)) return base::fail(*err);
  player_.Play(s);
  return {};
}

base::Status Controller::CheckSound(const cues::Setting& s) {
  if (auto err = player_.Check(s)) return base::fail(*err);
  return {};
}

}  // namespace monitor

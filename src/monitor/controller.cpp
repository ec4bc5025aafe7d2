#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "monitor/monitor.h"

namespace monitor {

namespace {

// The built-in kinds in the sysop's language, made at their first use (after the program has
// chosen the language). A board's own kinds are its words and stay as it sent them.
std::vector<protocol::AlertType> translated(std::initializer_list<protocol::AlertType> kinds) {
  std::vector<protocol::AlertType> out(kinds);
  for (auto& k : out) {
    k.Label = base::tx(k.Label.c_str());
    k.Hint = base::tx(k.Hint.c_str());
  }
  return out;
}

}  // namespace

const std::vector<protocol::AlertType>& defaultTypes() {
  static const std::vector<protocol::AlertType> t = translated({
#define KIND(type, label, hint) {type, label, hint},
#include "monitor/kinds.def"
#undef KIND
  });
  return t;
}

const std::vector<protocol::AlertType>& monitorTypes() {
  static const std::vector<protocol::AlertType> t = translated({
      {"contact_lost", N_("Contact lost"), N_("The monitor cannot hear the board, for longer than a board restart takes.")},
      {"contact_back", N_("Contact back"), N_("The monitor can hear the board again.")},
      {"catch_up", N_("Alerts while away"),
       N_("One sound for everything that happened while the monitor could not hear the board.")},
  });
  return t;
}

std::vector<protocol::AlertType> boardTypes(std::vector<protocol::AlertType> listed) {
  // Bounds no real board comes near: the settings window shows one row per kind.
  constexpr size_t kMaxKinds = 100, kMaxLabel = 100, kMaxHint = 500;
  std::vector<protocol::AlertType> out;
  for (auto& t : listed) {
    if (out.size() == kMaxKinds) break;
    if (t.Type.empty() || t.Type.size() > feed::kMaxType) continue;
    auto same = [&](const protocol::AlertType& o) { return o.Type == t.Type; };
    if (std::any_of(out.begin(), out.end(), same) || std::any_of(monitorTypes().begin(), monitorTypes().end(), same))
      continue;
    t.Label = base::cut(t.Label, kMaxLabel);
    t.Hint = base::cut(t.Hint, kMaxHint);
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

std::string normalised(const std::string& board) {
  auto n = protocol::NormaliseBoard(board);
  return n ? *n : std::string();
}

}  // namespace

Controller::Controller(Options o, Saver& saver, UI& ui, Player& player)
    : store_(saver),
      ui_(ui),
      player_(player),
      cfg_(std::move(o.Config)),
      state_(std::move(o.State)),
      opt_(std::move(o)),
      feed_(1, {}) {
  // The engine reads the fields directly: it only runs with mu_ held.
  engine_.Setting = [this](const std::string& key) { return cfg_.Cue(key); };
  engine_.Label = [this](const std::string& type) { return labelLocked(type); };
  engine_.Muted = [this] { return cfg_.Muted || quietNowLocked(); };
  engine_.Board = [this] { return state_.BoardName; };
  std::string board = normalised(cfg_.Board);
  if (board != state_.Board) {
    // The place belongs to another board, or to none.
    state_ = config::State{};
    state_.Board = board;
  }
  state_.Types = boardTypes(std::move(state_.Types));
  feed_ = feed::Feed(500, state_.Feed);
}

std::unique_ptr<Controller> Controller::New(Options o, Saver& saver, UI& ui, Player& player) {
  return std::unique_ptr<Controller>(new Controller(std::move(o), saver, ui, player));
}

Controller::~Controller() {
  // A controller that was never closed still must not leave its link running.
  stopClient();
  saveTimer_.stop();
  muteTimer_.stop();
}

bool Controller::quietNowLocked() const {
  if (!cfg_.Quiet) return false;
  auto l = base::local(nowLocal().instant);
  return cfg_.Quiet->Holds(l.hour * 60 + l.minute);
}

Shown Controller::shownLocked() const {
  Shown s{state_.Board, cfg_.KeepInTray, cfg_.Appearance, {}, cfg_.Quiet};
  if (cfg_.Muted && !cfg_.MutedUntil.empty())
    if (auto end = base::parseRFC3339(cfg_.MutedUntil)) s.MutedUntil = end->instant;
  return s;
}

void Controller::scheduleUnmuteLocked() {
  muteTimer_.stop();
  if (!cfg_.Muted || cfg_.MutedUntil.empty()) return;
  auto end = base::parseRFC3339(cfg_.MutedUntil);
  if (!end) return;
  auto left = end->instant - nowLocal().instant;
  muteTimer_.start(std::max(left, std::chrono::nanoseconds(0)), [this, until = cfg_.MutedUntil] {
    config::Config copy;
    {
      std::lock_guard lock(mu_);
      if (!cfg_.Muted || cfg_.MutedUntil != until || closed_) return;  // changed meanwhile
      cfg_.Muted = false;
      cfg_.MutedUntil.clear();
      ui_.Status(status_, false);
      ui_.SettingsChanged(shownLocked());
      copy = cfg_.Clone();
    }
    if (auto saved = store_.SaveConfig(copy); !saved) log("Could not save the settings: " + saved.error().english());
  });
}

void Controller::log(const std::string& line) {
  if (opt_.Log) opt_.Log(line);
}

void Controller::Start() {
  std::lock_guard lock(mu_);
  if (opt_.History) opt_.History->SetBoard(state_.Board, state_.Timeline);
  feedChangedLocked();
  ui_.SettingsChanged(shownLocked());
  ui_.TypesChanged(typesLocked());
  scheduleUnmuteLocked();
  startLocked();
}

void Controller::startLocked() {
  client::Options o = opt_.Client;
  o.Board = state_.Board;
  o.Token = cfg_.Token;
  o.After = state_.LastID;
  o.Recent = 20;
  o.UserAgent = opt_.UserAgent;
  o.Handler = [this](const client::Event& e) { handle(e); };
  o.Control = control_;
  link_ = std::jthread([o](std::stop_token st) { client::Run(st, o); });
}

void Controller::stopClient() {
  std::jthread link;
  {
    std::lock_guard lock(mu_);
    link = std::move(link_);
  }
  // Without the lock: the link's last event may be waiting for it.
  if (link.joinable()) {
    link.request_stop();
    link.join();
  }
}

void Controller::perform(const std::vector<cues::Cue>& cues) {
  // In quiet hours the engine plays nothing (it hears them as a mute); notifications show when the
  // sysop said so.
  bool hushed = !cues.empty() && cfg_.Quiet && !cfg_.Quiet->Notify && quietNowLocked();
  for (const auto& c : cues) {
    if (c.Play) player_.Play(c.Sound);
    if (c.Notify && !hushed) ui_.Notify(c.Title, c.Body, c.Link);
  }
}

void Controller::handle(const client::Event& e) {
  // A board that sends faster than the history's disk takes waits here, on the link's thread and
  // without the lock, rather than in memory.
  if (std::holds_alternative<client::AlertEvent>(e) && opt_.History) opt_.History->Room();
  std::lock_guard lock(mu_);
  base::Time now = nowLocal();
  std::visit([&](const auto& record) { onLocked(record, now); }, e);
}

void Controller::onLocked(const client::StatusEvent& e, base::Time now) {
  client::State previous = status_.State;
  status_ = e.Status;
  ui_.Status(status_, cfg_.Muted);
  bool wasOut = client::OutOfContact(previous);
  if (client::OutOfContact(e.Status.State) && !wasOut)
    noteLocked(base::tf("Lost contact: %s", e.Status.Reason), now);
  else if (e.Status.State == client::Connected && wasOut)
    noteLocked(base::tx("Back in contact"), now);
  feedChangedLocked();
  perform(engine_.Status(e.Status, now.instant));
}

void Controller::onLocked(const client::HelloEvent& e, base::Time) {
  state_.BoardName = base::cut(e.Hello.Board, 200);
  if (auto types = boardTypes(e.Hello.Types); !types.empty()) state_.Types = std::move(types);
  ui_.TypesChanged(typesLocked());
  saveSoonLocked();
}

void Controller::onLocked(const client::GapEvent&, base::Time now) {
  noteLocked(base::tx("Some alerts from while the monitor was away were gone before it could read them; the board "
                      "keeps the last 2000, for up to 7 days"),
             now);
  feedChangedLocked();
}

void Controller::onLocked(const client::AlertEvent& e, base::Time now) {
  if (opt_.History) opt_.History->Alert(e.Alert, e.Replay, now, state_.LastID);
  state_.LastID = e.Alert.ID;
  if (accepted_) accepted_(e.Alert);
  bool missed = e.Replay && !e.Quiet;
  // Replayed alerts refresh the window once, at the end of the catch-up.
  if (feed_.AddAlert(e.Alert, missed, now) && !e.Replay) feedChangedLocked();
  perform(engine_.Alert(e.Alert, e.Replay, e.Quiet, now.instant));
  saveSoonLocked();
}

void Controller::onLocked(const client::CaughtUpEvent& e, base::Time now) {
  if (e.WentBack) {
    state_.LastID = e.Latest;
    // The numbers from here on are other alerts than the same numbers before.
    ++state_.Timeline;
    feed_.NewTimeline();
    if (opt_.History) opt_.History->SetBoard(state_.Board, state_.Timeline);
    noteLocked(base::tx("The board's alert numbers went back, as after a restore from backup; following its newest "
                        "alerts from here"),
               now);
  }
  if (!e.Quiet && e.Count > 0)
    noteLocked(base::tfn("Caught up: %d alert while away", "Caught up: %d alerts while away", e.Count, e.Count), now);
  feedChangedLocked();
  perform(engine_.CaughtUp(now.instant));
  saveSoonLocked();
}

void Controller::onLocked(const client::ErrorEvent& e, base::Time) {
  // Board words, so escaped and cut; a board repeating itself is logged once, with a count when it
  // says something else.
  std::string line = "The board said: " + base::shown(e.Message) + " (" + base::shown(e.Error, 100) + ")";
  if (line == lastError_) {
    ++errorRepeats_;
    return;
  }
  flushRepeatsLocked();
  lastError_ = line;
  log(line);
}

void Controller::flushRepeatsLocked() {
  if (errorRepeats_ > 0)
    log(errorRepeats_ == 1 ? std::string("The board said the same once more")
                           : base::format("The board said the same %lld more times", errorRepeats_));
  errorRepeats_ = 0;
}

void Controller::Note(const std::string& text) {
  std::lock_guard lock(mu_);
  noteLocked(text, nowLocal());
  feedChangedLocked();
}

std::vector<protocol::AlertType> Controller::typesLocked() const {
  std::vector<protocol::AlertType> out = state_.Types.empty() ? defaultTypes() : state_.Types;
  out.insert(out.end(), monitorTypes().begin(), monitorTypes().end());
  return out;
}

std::string Controller::labelLocked(const std::string& type) const {
  auto find = [&](const std::vector<protocol::AlertType>& list) -> const protocol::AlertType* {
    for (const auto& t : list)
      if (t.Type == type) return &t;
    return nullptr;
  };
  // The same as looking through typesLocked(), without building the list for every cue.
  const auto* t = find(state_.Types.empty() ? defaultTypes() : state_.Types);
  if (!t) t = find(monitorTypes());
  return t ? t->Label : std::string();
}

std::vector<protocol::AlertType> Controller::Types() {
  std::lock_guard lock(mu_);
  return typesLocked();
}

std::string Controller::Label(const std::string& type) {
  std::lock_guard lock(mu_);
  std::string l = labelLocked(type);
  return l.empty() ? type : l;
}

void Controller::saveSoonLocked() {
  if (savePending_) return;
  savePending_ = true;
  saveTimer_.start(opt_.SaveDelay, [this] {
    std::lock_guard lock(mu_);
    savePending_ = false;
    saveLocked();
  });
}

void Controller::saveLocked() {
  state_.Feed.clear();
  for (const auto& row : feed_.Entries(200)) state_.Feed.push_back(*row);
  // The place saved never runs ahead of the history: what it has not written yet is asked for
  // again after a crash.
  std::string place = state_.LastID;
  if (opt_.History) state_.LastID = opt_.History->Place(place);
  auto saved = store_.SaveState(state_);
  state_.LastID = place;
  if (!saved) log("Could not save the monitor's place: " + saved.error().english());
}

void Controller::noteLocked(const std::string& text, base::Time now) {
  feed_.AddNote(text, now);
  if (opt_.History) opt_.History->Note(text, now);
}

void Controller::Close() {
  std::lock_guard apply(applyMu_);  // an Apply under way finishes first
  // Quitting takes at most about two seconds whatever the backlog: what the history has not
  // written by then is left, and the place saved stays before it, so the next start asks again.
  auto deadline = std::chrono::steady_clock::now() + opt_.HistoryFinish;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  if (opt_.History) opt_.History->Hurry();
  stopClient();
  if (opt_.History) opt_.History->Finish(deadline);
  std::lock_guard lock(mu_);
  muteTimer_.stop();
  flushRepeatsLocked();
  if (savePending_) saveTimer_.stop();  // savePending_ stays set: nothing schedules another save
  savePending_ = true;
  saveLocked();
}

void Controller::Sleeping() { control_->Ask(client::Control::Pause); }

void Controller::Woke() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    scheduleUnmuteLocked();
  }
  control_->Ask(client::Control::Fresh);
}

void Controller::NetworkBack() {
  {
    std::lock_guard lock(mu_);
    auto at = std::chrono::steady_clock::now();
    if (closed_ || (networkNudged_ != decltype(networkNudged_){} && at - networkNudged_ < opt_.NetworkSettle)) return;
    networkNudged_ = at;
  }
  control_->Ask(client::Control::Now);
}

// Settings operations.

config::Config Controller::Config() {
  std::lock_guard lock(mu_);
  return cfg_.Clone();
}

std::string Controller::Board() {
  std::lock_guard lock(mu_);
  return state_.Board;
}

bool Controller::Muted() {
  std::lock_guard lock(mu_);
  return cfg_.Muted;
}

base::Result<std::string> Controller::Apply(config::Config next) {
  std::lock_guard apply(applyMu_);
  auto board = protocol::NormaliseBoard(next.Board);
  if (!board && !next.Board.empty()) return base::fail(board.error());
  next.Board = board ? *board : std::string();

  // Only the board and the token come from the form: a mute or a cue changed while the old link
  // stops must stay as it is now.
  bool reconnect;
  std::string oldBoard, oldToken;
  config::Config copy;
  {
    std::lock_guard lock(mu_);
    reconnect = next.Board != cfg_.Board || next.Token != cfg_.Token || status_.State == client::Stopped;
    oldBoard = std::exchange(cfg_.Board, next.Board);
    oldToken = std::exchange(cfg_.Token, next.Token);
    copy = cfg_.Clone();
  }
  if (auto saved = store_.SaveConfig(copy); !saved) {
    std::lock_guard lock(mu_);
    if (cfg_.Board == next.Board && cfg_.Token == next.Token) {
      cfg_.Board = oldBoard;
      cfg_.Token = oldToken;
    }
    return base::fail(base::Error("could not save the settings", saved.error()));
  }
  if (reconnect) stopClient();

  std::lock_guard lock(mu_);
  if (next.Board != state_.Board) {
    state_ = config::State{};
    state_.Board = next.Board;
    if (opt_.History) opt_.History->SetBoard(state_.Board, state_.Timeline);
    feed_.Clear();
    feedChangedLocked();
    ui_.SettingsChanged(shownLocked());
    ui_.TypesChanged(typesLocked());
    saveSoonLocked();
  }
  ui_.Status(status_, cfg_.Muted);
  if (reconnect && !closed_) {
    (void)engine_.Status(client::Status{}, nowLocal().instant);
    startLocked();
  }
  return next.Board;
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
    ui_.Status(status_, muted);
    ui_.SettingsChanged(shownLocked());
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
    ui_.Status(status_, true);
    ui_.SettingsChanged(shownLocked());
  });
  if (!saved) log("Could not save the settings: " + saved.error().english());
  return saved;
}

base::Status Controller::SetQuietHours(std::optional<config::QuietHours> quiet) {
  return change([&](config::Config& c) {
    c.Quiet = std::move(quiet);
    ui_.SettingsChanged(shownLocked());
  });
}

base::Status Controller::SetCue(const std::string& key, const cues::Setting& s) {
  return change([&](config::Config& c) { c.Cues[key] = s; });
}

base::Status Controller::SetKeepInTray(bool keep) {
  return change([&](config::Config& c) {
    c.KeepInTray = keep;
    ui_.SettingsChanged(shownLocked());
  });
}

base::Status Controller::SetAppearance(const std::string& appearance) {
  return change([&](config::Config& c) {
    c.Appearance = appearance;
    ui_.SettingsChanged(shownLocked());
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

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "monitor/controller.h"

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

// A notification's title when there are several boards: which board comes first.
std::string titled(const std::string& name, const std::string& title) { return name + ": " + title; }

}  // namespace

Controller::Controller(Options o, const config::State& saved, Saver& saver, UI& ui, Player& player)
    : store_(saver), ui_(ui), player_(player), cfg_(std::move(o.Config)), opt_(std::move(o)), feed_(1, {}) {
  // The places saved, found again by their board's address: the boards may have been moved, added
  // or taken away since.
  std::vector<config::Place> places{saved};
  places.insert(places.end(), saved.Boards.begin(), saved.Boards.end());
  for (const auto& b : cfg_.AllBoards()) {
    boards_.push_back(makeLink(b, places));
    boards_.back()->index = boards_.size() - 1;
  }
  // The rows of a board no longer followed go with its place; a row without a board is of the
  // board the file was first about. The rest are marked as the feed marks them now.
  std::vector<feed::Entry> rows;
  for (auto row : saved.Feed) {
    const std::string& of = row.Board.empty() ? saved.Board : row.Board;
    auto owner = std::find_if(boards_.begin(), boards_.end(), [&](const auto& l) { return l->place.Board == of; });
    if (owner == boards_.end()) continue;
    row.Board = rowBoard(**owner);
    rows.push_back(std::move(row));
  }
  feed_ = feed::Feed(500, rows);
}

std::unique_ptr<Controller::Link> Controller::makeLink(const config::BoardSettings& settings,
                                                      std::vector<config::Place>& places) {
  auto l = std::make_unique<Link>();
  l->settings = settings;
  std::string board = normalised(settings.Board);
  auto same = std::find_if(places.begin(), places.end(), [&](const config::Place& p) { return p.Board == board; });
  if (same != places.end()) {
    l->place = std::move(*same);
    places.erase(same);
  }
  // Else the place belongs to another board, or to none.
  l->place.Board = board;
  l->place.Types = boardTypes(std::move(l->place.Types));
  // The engine reads the fields directly: it only runs with mu_ held. Its repeat window and its
  // catch-up are the board's own; the cues, the mute and the quiet hours are for all boards.
  Link* link = l.get();
  l->engine.Setting = [this](const std::string& key) { return cfg_.Cue(key); };
  l->engine.Label = [this, link](const std::string& type) { return labelLocked(*link, type); };
  l->engine.Muted = [this] { return cfg_.Muted || quietNowLocked(); };
  l->engine.Board = [link] { return link->place.BoardName; };
  return l;
}

std::unique_ptr<Controller> Controller::New(Options o, Saver& saver, UI& ui, Player& player) {
  config::State saved = std::move(o.State);
  return std::unique_ptr<Controller>(new Controller(std::move(o), saved, saver, ui, player));
}

Controller::~Controller() {
  // A controller that was never closed still must not leave its links running.
  stopLinks();
  saveTimer_.stop();
  muteTimer_.stop();
}

bool Controller::quietNowLocked() const {
  if (!cfg_.Quiet) return false;
  auto l = base::local(nowLocal().instant);
  return cfg_.Quiet->Holds(l.hour * 60 + l.minute);
}

std::string Controller::nameOf(const Link& b) const {
  return b.settings.Name.empty() ? b.place.Board : b.settings.Name;
}

SettingsView Controller::settingsViewLocked() const {
  SettingsView s{boards_.front()->place.Board, cfg_.KeepInTray, cfg_.Appearance, {}, cfg_.Quiet};
  if (cfg_.Muted && !cfg_.MutedUntil.empty())
    if (auto end = base::parseRFC3339(cfg_.MutedUntil)) s.MutedUntil = end->instant;
  if (several())
    for (const auto& b : boards_) s.Boards.push_back({b->place.Board, nameOf(*b)});
  return s;
}

void Controller::statusLocked(const Link& b) {
  if (b.index == 0) ui_.Status(b.status, cfg_.Muted);
  if (several()) ui_.BoardStatus(b.index, nameOf(b), b.status, cfg_.Muted);
}

void Controller::allStatusLocked() {
  for (const auto& b : boards_) statusLocked(*b);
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
      allStatusLocked();
      ui_.SettingsChanged(settingsViewLocked());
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
  feedChangedLocked();
  ui_.SettingsChanged(settingsViewLocked());
  ui_.TypesChanged(typesLocked());
  scheduleUnmuteLocked();
  for (auto& b : boards_) startLocked(*b);
}

void Controller::startLocked(Link& b) {
  client::Options o = opt_.Client;
  o.Board = b.place.Board;
  o.Token = b.settings.Token;
  o.Certificate = b.settings.Certificate;
  o.After = b.place.LastID;
  o.Recent = 20;
  o.UserAgent = opt_.UserAgent;
  o.Handler = [this, link = &b](const client::Event& e) { handle(*link, e); };
  o.Control = b.control;
  b.link = std::jthread([o](std::stop_token st) { client::Run(st, o); });
}

void Controller::stopLinks(std::optional<std::vector<Link*>> which) {
  std::vector<std::jthread> links;
  {
    std::lock_guard lock(mu_);
    if (!which) {
      which.emplace();
      for (auto& b : boards_) which->push_back(b.get());
    }
    for (auto* b : *which)
      if (b->link.joinable()) links.push_back(std::move(b->link));
  }
  // Without the lock: a link's last event may be waiting for it. All asked first, so that they
  // stop side by side.
  for (auto& l : links) l.request_stop();
  for (auto& l : links) l.join();
}

void Controller::perform(const Link& b, const std::vector<cues::Cue>& cues) {
  // In quiet hours the engine plays nothing (it hears them as a mute); notifications show when the
  // sysop said so.
  bool hushed = !cues.empty() && cfg_.Quiet && !cfg_.Quiet->Notify && quietNowLocked();
  for (const auto& c : cues) {
    if (c.Play) player_.Play(c.Sound);
    if (!c.Notify || hushed) continue;
    if (several())
      ui_.BoardNotify(b.index, titled(nameOf(b), c.Title), c.Body, c.Link);
    else
      ui_.Notify(c.Title, c.Body, c.Link);
  }
}

void Controller::handle(Link& b, const client::Event& e) {
  // A board that sends faster than the history's disk takes waits here, on the link's thread and
  // without the lock, rather than in memory.
  if (std::holds_alternative<client::AlertEvent>(e) && opt_.History) opt_.History->Room();
  std::lock_guard lock(mu_);
  base::Time now = nowLocal();
  std::visit([&](const auto& record) { onLocked(b, record, now); }, e);
}

void Controller::onLocked(Link& b, const client::StatusEvent& e, base::Time now) {
  client::State previous = b.status.State;
  b.status = e.Status;
  statusLocked(b);
  bool wasOut = client::OutOfContact(previous);
  if (client::OutOfContact(e.Status.State) && !wasOut)
    noteLocked(base::tf("Lost contact: %s", e.Status.Reason), now, &b);
  else if (e.Status.State == client::Connected && wasOut)
    noteLocked(base::tx("Back in contact"), now, &b);
  feedChangedLocked();
  perform(b, b.engine.Status(e.Status, now.instant));
}

void Controller::onLocked(Link& b, const client::HelloEvent& e, base::Time) {
  b.place.BoardName = base::cut(e.Hello.Board, 200);
  if (auto types = boardTypes(e.Hello.Types); !types.empty()) b.place.Types = std::move(types);
  ui_.TypesChanged(typesLocked());
  saveSoonLocked();
}

void Controller::onLocked(Link& b, const client::GapEvent&, base::Time now) {
  noteLocked(base::tx("Some alerts from while the monitor was away were gone before it could read them; the board "
                      "keeps the last 2000, for up to 7 days"),
             now, &b);
  feedChangedLocked();
}

void Controller::onLocked(Link& b, const client::AlertEvent& e, base::Time now) {
  if (opt_.History) opt_.History->Alert(e.Alert, e.Replay, now, b.place.LastID, {b.place.Board, b.place.Timeline});
  b.place.LastID = e.Alert.ID;
  if (accepted_) accepted_(b.index, e.Alert);
  bool missed = e.Replay && !e.Quiet;
  // Replayed alerts refresh the window once, at the end of the catch-up.
  if (feed_.AddAlert(e.Alert, missed, now, rowBoard(b)) && !e.Replay) feedChangedLocked();
  perform(b, b.engine.Alert(e.Alert, e.Replay, e.Quiet, now.instant));
  saveSoonLocked();
}

void Controller::onLocked(Link& b, const client::CaughtUpEvent& e, base::Time now) {
  if (e.WentBack) {
    b.place.LastID = e.Latest;
    // The numbers from here on are other alerts than the same numbers before.
    ++b.place.Timeline;
    feed_.NewTimeline(rowBoard(b));
    noteLocked(base::tx("The board's alert numbers went back, as after a restore from backup; following its newest "
                        "alerts from here"),
               now, &b);
  }
  if (!e.Quiet && e.Count > 0)
    noteLocked(base::tfn("Caught up: %d alert while away", "Caught up: %d alerts while away", e.Count, e.Count), now,
               &b);
  feedChangedLocked();
  perform(b, b.engine.CaughtUp(now.instant));
  saveSoonLocked();
}

void Controller::onLocked(Link& b, const client::ErrorEvent& e, base::Time) {
  // Board words, so escaped and cut; a board repeating itself is logged once, with a count when it
  // says something else. With several boards the line names the board first.
  std::string line = "The board said: " + base::shown(e.Message) + " (" + base::shown(e.Error, 100) + ")";
  if (several()) line = base::shown(nameOf(b), 200) + ": " + line;
  if (line == b.lastError) {
    ++b.errorRepeats;
    return;
  }
  flushRepeatsLocked(b);
  b.lastError = line;
  log(line);
}

void Controller::flushRepeatsLocked(Link& b) {
  std::string prefix = several() ? base::shown(nameOf(b), 200) + ": " : std::string();
  if (b.errorRepeats > 0)
    log(prefix + (b.errorRepeats == 1 ? std::string("The board said the same once more")
                                      : base::format("The board said the same %lld more times", b.errorRepeats)));
  b.errorRepeats = 0;
}

void Controller::Note(const std::string& text) {
  std::lock_guard lock(mu_);
  noteLocked(text, nowLocal());
  feedChangedLocked();
}

std::vector<protocol::AlertType> Controller::typesLocked() const {
  // Every board's kinds, each kind once (the first board to list it gives its label).
  std::vector<protocol::AlertType> out;
  for (const auto& b : boards_)
    for (const auto& t : b->place.Types.empty() ? defaultTypes() : b->place.Types)
      if (!several() || std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.Type == t.Type; }))
        out.push_back(t);
  out.insert(out.end(), monitorTypes().begin(), monitorTypes().end());
  return out;
}

std::string Controller::labelLocked(const Link& b, const std::string& type) const {
  auto find = [&](const std::vector<protocol::AlertType>& list) -> const protocol::AlertType* {
    for (const auto& t : list)
      if (t.Type == type) return &t;
    return nullptr;
  };
  // The same as looking through the board's part of typesLocked(), without building the list for
  // every cue.
  const auto* t = find(b.place.Types.empty() ? defaultTypes() : b.place.Types);
  if (!t) t = find(monitorTypes());
  return t ? t->Label : std::string();
}

std::vector<protocol::AlertType> Controller::Types() {
  std::lock_guard lock(mu_);
  return typesLocked();
}

std::string Controller::Label(const std::string& type) {
  std::lock_guard lock(mu_);
  for (const auto& b : boards_)
    if (std::string l = labelLocked(*b, type); !l.empty()) return l;
  return type;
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
  config::State s;
  for (const auto& b : boards_) {
    config::Place p = b->place;
    // The place saved never runs ahead of the history: what it has not written yet is asked for
    // again after a crash.
    if (opt_.History) p.LastID = opt_.History->Place(p.LastID, p.Board);
    if (b->index == 0)
      static_cast<config::Place&>(s) = std::move(p);
    else
      s.Boards.push_back(std::move(p));
  }
  for (const auto& row : feed_.Entries(200)) s.Feed.push_back(*row);
  if (auto saved = store_.SaveState(s); !saved) log("Could not save the monitor's place: " + saved.error().english());
}

void Controller::noteLocked(const std::string& text, base::Time now, const Link* b) {
  feed_.AddNote(text, now, b ? rowBoard(*b) : std::string());
  // A note of no board is kept with none.
  if (opt_.History) opt_.History->Note(text, now, b ? history::Origin{b->place.Board, b->place.Timeline} : history::Origin{});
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
  stopLinks();
  if (opt_.History) opt_.History->Finish(deadline);
  std::lock_guard lock(mu_);
  muteTimer_.stop();
  for (auto& b : boards_) flushRepeatsLocked(*b);
  if (savePending_) saveTimer_.stop();  // savePending_ stays set: nothing schedules another save
  savePending_ = true;
  saveLocked();
}

std::vector<std::shared_ptr<client::Control>> Controller::controlsLocked() const {
  std::vector<std::shared_ptr<client::Control>> out;
  for (const auto& b : boards_) out.push_back(b->control);
  return out;
}

void Controller::Sleeping() {
  std::unique_lock lock(mu_);
  auto controls = controlsLocked();
  lock.unlock();
  for (const auto& c : controls) c->Ask(client::Control::Pause);
}

void Controller::Woke() {
  std::unique_lock lock(mu_);
  if (closed_) return;
  scheduleUnmuteLocked();
  auto controls = controlsLocked();
  lock.unlock();
  for (const auto& c : controls) c->Ask(client::Control::Reconnect);
}

void Controller::NetworkBack() {
  std::unique_lock lock(mu_);
  auto at = std::chrono::steady_clock::now();
  if (closed_ || (networkNudged_ != decltype(networkNudged_){} && at - networkNudged_ < opt_.NetworkSettle)) return;
  networkNudged_ = at;
  auto controls = controlsLocked();
  lock.unlock();
  for (const auto& c : controls) c->Ask(client::Control::ConnectNow);
}

// Settings operations.

config::Config Controller::Config() {
  std::lock_guard lock(mu_);
  return cfg_.Clone();
}

std::string Controller::Board() {
  std::lock_guard lock(mu_);
  return boards_.front()->place.Board;
}

bool Controller::Muted() {
  std::lock_guard lock(mu_);
  return cfg_.Muted;
}

base::Result<std::string> Controller::Apply(config::Config next) {
  std::lock_guard apply(applyMu_);
  auto board = protocol::NormaliseBoard(next.Board);
  if (!board && !next.Board.empty()) return base::fail(board.error());
  std::vector<config::BoardSettings> wanted;
  {
    std::lock_guard lock(mu_);
    wanted = cfg_.AllBoards();
  }
  wanted.front().Board = board ? *board : std::string();
  wanted.front().Token = next.Token;
  return applyLocked(std::move(wanted));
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
    before = cfg_.AllBoards();
    cfg_.SetBoards(wanted);
    copy = cfg_.Clone();
  }
  if (auto saved = store_.SaveConfig(copy); !saved) {
    std::lock_guard lock(mu_);
    if (cfg_.AllBoards() == wanted) cfg_.SetBoards(before);
    return base::fail(base::Error(base::say("could not save the settings"), saved.error()));
  }

  // A link goes on when its board is still wanted with the same token and the same certificate
  // trusted, and it has not given up; every other one stops.
  auto wantedAs = [&](const Link& l) {
    return std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return address(w) == l.place.Board; });
  };
  std::vector<Link*> stopping;
  std::vector<BoardView> shownBefore;
  {
    std::lock_guard lock(mu_);
    for (const auto& l : boards_) {
      shownBefore.push_back({l->place.Board, l->settings.Name});
      auto w = wantedAs(*l);
      if (w == wanted.end() || w->Token != l->settings.Token || w->Certificate != l->settings.Certificate ||
          l->status.State == client::Stopped)
        stopping.push_back(l.get());
    }
  }
  stopLinks(stopping);

  std::lock_guard lock(mu_);
  // Each board wanted takes the link of its address, with its place; a new board starts afresh.
  std::vector<std::unique_ptr<Link>> old = std::move(boards_);
  boards_.clear();
  std::vector<config::Place> none;
  bool anyStays = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    auto same = std::find_if(old.begin(), old.end(), [&](const auto& l) { return l && l->place.Board == address(wanted[i]); });
    anyStays |= same != old.end();
    boards_.push_back(same != old.end() ? std::move(*same) : makeLink(wanted[i], none));
    boards_.back()->settings = wanted[i];
    boards_.back()->index = i;
  }
  std::vector<BoardView> shownAfter;
  for (const auto& b : boards_) shownAfter.push_back({b->place.Board, b->settings.Name});
  if (!anyStays) {
    // Another board altogether: what the feed showed was the old one's.
    feed_.Clear();
    feedChangedLocked();
  }
  if (shownAfter != shownBefore) {
    ui_.SettingsChanged(settingsViewLocked());
    ui_.TypesChanged(typesLocked());
    saveSoonLocked();
  }
  allStatusLocked();
  for (auto& b : boards_)
    if (!b->link.joinable() && !closed_) {
      (void)b->engine.Status(client::Status{}, nowLocal().instant);
      startLocked(*b);
    }
  return boards_.front()->place.Board;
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

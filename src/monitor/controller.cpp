#include "monitor/controller.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace monitor {

Controller::Controller(Options o, const config::State& saved, Saver& saver, UI& ui, Player& player)
    : store_(saver), ui_(ui), player_(player), cfg_(std::move(o.Config)), opt_(std::move(o)), feed_(1, {}) {
  // Settings made by hand may hold no board: the controller always follows one, set up or not.
  if (cfg_.Boards.empty()) cfg_.Boards.emplace_back();
  // The places saved, found again by their board's address: the boards may have been moved, added
  // or taken away since.
  std::vector<config::Place> places = saved.Boards;
  for (const auto& b : cfg_.Boards) {
    auto normalised = protocol::NormaliseBoard(b.Board);
    std::string board = normalised ? *normalised : std::string();
    auto same = std::find_if(places.begin(), places.end(), [&](const config::Place& p) { return p.Board == board; });
    config::Place place;  // else the place belongs to another board, or to none
    if (same != places.end()) {
      place = std::move(*same);
      places.erase(same);
    }
    boards_.push_back(std::make_unique<Board>(sink(), boards_.size(), b, std::move(place)));
  }
  // The rows of a board no longer followed go with its place; a row without a board is of the
  // board the file was first about. The rest are marked as the feed marks them now.
  std::vector<feed::Entry> rows;
  const std::string firstSaved = saved.Boards.empty() ? std::string() : saved.Boards.front().Board;
  for (auto row : saved.Feed) {
    const std::string& of = row.Board.empty() ? firstSaved : row.Board;
    auto owner = std::find_if(boards_.begin(), boards_.end(), [&](const auto& b) { return b->place().Board == of; });
    if (owner == boards_.end()) continue;
    row.Board = rowBoard(**owner);
    rows.push_back(std::move(row));
  }
  feed_ = feed::Feed(500, rows);
}

std::unique_ptr<Controller> Controller::New(Options o, Saver& saver, UI& ui, Player& player) {
  config::State saved = std::move(o.State);
  return std::unique_ptr<Controller>(new Controller(std::move(o), saved, saver, ui, player));
}

Controller::~Controller() {
  // A controller that was never closed still must not leave its links running.
  stopLinks();
  saveTimer_.stop();
  hush_.Disarm();
}

SettingsView Controller::settingsViewLocked() const {
  SettingsView s{boards_.front()->place().Board, cfg_.KeepInTray, cfg_.Appearance, hush_.MutedUntil(), cfg_.Quiet};
  for (const auto& b : boards_) s.Boards.push_back({b->place().Board, b->name()});
  return s;
}

void Controller::StatusChanged(const Board& b) { ui_.Status(b.index(), b.name(), b.status(), cfg_.Muted); }

void Controller::allStatusLocked() {
  for (const auto& b : boards_) StatusChanged(*b);
}

void Controller::scheduleUnmuteLocked() {
  hush_.Arm(nowLocal(), [this](const std::string& until) {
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

void Controller::Log(const Board& b, const std::string& line) {
  // With several boards the line names the board first.
  log(several() ? base::shown(b.name(), 200) + ": " + line : line);
}

void Controller::Start() {
  std::lock_guard lock(mu_);
  Show();
  ui_.SettingsChanged(settingsViewLocked());
  ui_.TypesChanged(typesLocked());
  scheduleUnmuteLocked();
  for (auto& b : boards_) startLocked(*b);
}

void Controller::startLocked(Board& b) {
  client::Options o = opt_.Client;
  o.UserAgent = opt_.UserAgent;
  o.Handler = [this, board = &b](const client::Event& e) { handle(*board, e); };
  b.Start(std::move(o));
}

void Controller::stopLinks(std::optional<std::vector<Board*>> which) {
  std::vector<std::jthread> links;
  {
    std::lock_guard lock(mu_);
    if (!which) {
      which.emplace();
      for (auto& b : boards_) which->push_back(b.get());
    }
    for (auto* b : *which)
      if (b->Running()) links.push_back(b->Stop());
  }
  // Without the lock: a link's last event may be waiting for it. All asked first, so that they
  // stop side by side.
  for (auto& l : links) l.request_stop();
  for (auto& l : links) l.join();
}

void Controller::Perform(const Board& b, const std::vector<cues::Cue>& cues, base::Time now) {
  // In quiet hours the engine plays nothing (it hears them as a mute); notifications show when the
  // sysop said so.
  bool hushed = !cues.empty() && hush_.NotificationsOff(now);
  for (const auto& c : cues) {
    if (c.Play) player_.Play(c.Sound);
    if (!c.Notify || hushed) continue;
    // With several boards the title says which board comes first.
    ui_.Notify(b.index(), several() ? b.name() + ": " + c.Title : c.Title, c.Body, c.Link);
  }
}

void Controller::handle(Board& b, const client::Event& e) {
  // A board that sends faster than the history's disk takes waits here, on the link's thread and
  // without the lock, rather than in memory.
  if (std::holds_alternative<client::AlertEvent>(e) && opt_.History) opt_.History->Room();
  std::lock_guard lock(mu_);
  // The local time is read once for everything the event leads to: the row, the cues, the hush.
  b.Handle(e, nowLocal());
}

void Controller::Noted(const Board& b, const std::string& text, base::Time now) {
  feed_.AddNote(text, now, rowBoard(b));
  if (opt_.History) opt_.History->Note(text, now, {b.place().Board, b.place().Timeline});
}

void Controller::Taken(const Board& b, const client::AlertEvent& e, const std::string& placeBefore, base::Time now) {
  if (opt_.History) opt_.History->Alert(e.Alert, e.Replay, now, placeBefore, {b.place().Board, b.place().Timeline});
  if (accepted_) accepted_(b.index(), e.Alert);
  bool missed = e.Replay && !e.Quiet;
  // Replayed alerts refresh the window once, at the end of the catch-up.
  if (feed_.AddAlert(e.Alert, missed, now, rowBoard(b)) && !e.Replay) Show();
}

void Controller::WentBack(const Board& b) { feed_.NewTimeline(rowBoard(b)); }

void Controller::KindsChanged(const Board&) { ui_.TypesChanged(typesLocked()); }

void Controller::Note(const std::string& text) {
  std::lock_guard lock(mu_);
  auto now = nowLocal();
  feed_.AddNote(text, now);
  if (opt_.History) opt_.History->Note(text, now);  // a note of no board is kept with none
  Show();
}

std::vector<protocol::AlertType> Controller::typesLocked() const {
  // Every board's kinds, each kind once (the first board to list it gives its label).
  std::vector<protocol::AlertType> out;
  for (const auto& b : boards_)
    for (const auto& t : b->kinds())
      if (!several() || std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.Type == t.Type; }))
        out.push_back(t);
  out.insert(out.end(), monitorTypes().begin(), monitorTypes().end());
  return out;
}

std::vector<protocol::AlertType> Controller::Types() {
  std::lock_guard lock(mu_);
  return typesLocked();
}

void Controller::SaveSoon() {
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
    config::Place p = b->place();
    // The place saved never runs ahead of the history: what it has not written yet is asked for
    // again after a crash.
    if (opt_.History) p.LastID = opt_.History->Place(p.LastID, p.Board);
    s.Boards.push_back(std::move(p));
  }
  feed::Rows rows = feed_.Entries(200);
  s.Feed.reserve(rows.size());
  for (const auto& row : rows) s.Feed.push_back(*row);
  if (auto saved = store_.SaveState(s); !saved) log("Could not save the monitor's place: " + saved.error().english());
}

void Controller::Close() {
  std::lock_guard apply(applyMu_);  // a change of the boards under way finishes first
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
  hush_.Disarm();
  for (auto& b : boards_) b->FlushRepeats();
  if (savePending_) saveTimer_.stop();  // savePending_ stays set: nothing schedules another save
  savePending_ = true;
  saveLocked();
}

std::vector<std::shared_ptr<client::Control>> Controller::controlsLocked() const {
  std::vector<std::shared_ptr<client::Control>> out;
  for (const auto& b : boards_) out.push_back(b->control());
  return out;
}

void Controller::Sleeping() {
  // A sleep may end in a power loss: what the history holds goes to the disk now rather than at
  // the end of its batch time.
  if (opt_.History) opt_.History->Now();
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

}  // namespace monitor

#include "ui/bridge.h"

#include "ui/text.h"

namespace ui {

namespace {

// The first feed change after a quiet moment is shown within a frame of the screen; while alerts
// keep coming, the changes are gathered and shown four times a second. Each showing lays out and
// repaints the whole list (about a millisecond), and a storm read at four steps a second reads
// no worse than at sixty.
constexpr auto kFrame = std::chrono::milliseconds(16), kPace = std::chrono::milliseconds(250);

}  // namespace

Bridge::Bridge(std::string appearance) {
  view_.Appearance = std::move(appearance);
  frame_.setSingleShot(true);
  connect(&frame_, &QTimer::timeout, this, [this] { showFeed(); });
}

void Bridge::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

void Bridge::FeedChanged(feed::Change change) {
  bool first;
  {
    std::lock_guard lock(feedMu_);
    if (!pending_ || change.reset) {
      pending_ = std::move(change);
    } else {
      auto& added = pending_->added;
      added.insert(added.begin(), change.added.begin(), change.added.end());
      if (added.size() > change.size) added.resize(change.size);  // gone before they were shown
      pending_->size = change.size;
    }
    first = !std::exchange(feedPosted_, true);
  }
  if (first) post([this] { showFeedSoon(); });
}

void Bridge::showFeedSoon() {
  if (frame_.isActive()) return;
  auto since = std::chrono::steady_clock::now() - feedShown_;
  frame_.start(since >= kPace ? kFrame : std::chrono::duration_cast<std::chrono::milliseconds>(kPace - since));
}

void Bridge::showFeed() {
  std::optional<feed::Change> change;
  {
    std::lock_guard lock(feedMu_);
    change = std::exchange(pending_, std::nullopt);
    feedPosted_ = false;
  }
  if (!change) return;
  feedShown_ = std::chrono::steady_clock::now();
  emit feedChanged(*change);
}

void Bridge::SettingsChanged(const monitor::SettingsView& shown) {
  post([this, shown] {
    bool restyle = shown.Appearance != view_.Appearance;
    view_ = shown;
    boards_.resize(view_.Boards.size());
    if (restyle) emit appearanceChanged(shown.Appearance);
    emit settingsChanged(shown);
    refreshStatus();
  });
}

void Bridge::Notify(const std::string& title, const std::string& body, const std::string& link) {
  post([this, title, body, link] { notifyOn(view_.Board, "", title, body, link); });
}

void Bridge::BoardNotify(size_t board, const std::string& title, const std::string& body, const std::string& link) {
  post([this, board, title, body, link] {
    if (board >= view_.Boards.size()) return notifyOn("", "", title, body, link);
    notifyOn(view_.Boards[board].Board, view_.Boards[board].Name, title, body, link);
  });
}

void Bridge::notifyOn(const std::string& board, const std::string& name, const std::string& title,
                      const std::string& body, const std::string& link) {
  // The same rule as a row of the feed: only a page on the board itself.
  QString page;
  if (!link.empty() && !board.empty())
    if (auto url = protocol::PageURL(board, link)) page = QString::fromStdString(*url);
  // The controller puts the board's name before the title: a summary of many lists them by board.
  bool named = !name.empty() && title.starts_with(name + ": ");
  emit notified(QString::fromStdString(title), QString::fromStdString(body), page,
                named ? QString::fromStdString(name) : QString());
}

void Bridge::Status(const client::Status& status, bool muted) {
  post([this, status, muted] {
    status_ = status;
    muted_ = muted;
    refreshStatus();
  });
}

void Bridge::BoardStatus(size_t board, const std::string&, const client::Status& status, bool) {
  post([this, board, status] {
    if (board >= view_.Boards.size()) return;  // the boards changed since
    boards_.resize(view_.Boards.size());
    boards_[board] = status;
    refreshStatus();
  });
}

void Bridge::TypesChanged(std::vector<protocol::AlertType> types) {
  post([this, types = std::move(types)] { emit typesChanged(types); });
}

void Bridge::SoundProblem(const std::string& problem) {
  post([this, problem] {
    problem_ = problem;
    refreshStatus();
  });
}

void Bridge::refreshStatus() {
  auto at = base::now().instant;
  std::string quietUntil;
  if (view_.Quiet) {
    auto l = base::local(at);
    if (view_.Quiet->Holds(l.hour * 60 + l.minute)) quietUntil = view_.Quiet->To;
  }
  std::vector<BoardLine> lines;
  client::State shown = boards_.empty() ? status_.State : client::Connected;
  int connected = 0;
  for (size_t i = 0; i < boards_.size(); ++i) {
    lines.push_back({QString::fromStdString(view_.Boards[i].Name),
                     QString::fromStdString(statusText(view_.Boards[i].Board, at, boards_[i])), boards_[i].State});
    shown = monitor::Worse(shown, boards_[i].State);  // the tray's one dot
    connected += boards_[i].State == client::Connected;
  }
  // With several boards the line beside the dot says what the dot sums up; each board's own
  // sentence is on its line below.
  std::string line = boards_.empty() ? statusText(view_.Board, at, status_)
                                     : boardsText(connected, static_cast<int>(boards_.size()));
  emit statusChanged(QString::fromStdString(line),
                     QString::fromStdString(detailText(muted_, view_.MutedUntil, quietUntil, at, problem_)), shown,
                     muted_);
  emit boardsChanged(lines);
  std::vector<Offer> offers;
  if (boards_.empty() && !status_.Certificate.empty()) offers.push_back({0, view_.Board, {}, status_.Certificate});
  for (size_t i = 0; i < boards_.size(); ++i)
    if (!boards_[i].Certificate.empty())
      offers.push_back({i, view_.Boards[i].Board, QString::fromStdString(view_.Boards[i].Name), boards_[i].Certificate});
  if (offers != offers_) {
    offers_ = std::move(offers);
    emit offersChanged(offers_);
  }
}

}  // namespace ui

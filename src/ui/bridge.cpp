#include "ui/bridge.h"

#include <algorithm>

#include "ui/text.h"

namespace ui {

Bridge::Bridge(std::string appearance) {
  view_.Appearance = std::move(appearance);
  frame_.setSingleShot(true);
  connect(&frame_, &QTimer::timeout, this, [this] { showFeed(); });
}

void Bridge::post(std::function<void()> f, bool notification) {
  bool first;
  {
    std::lock_guard lock(postMu_);
    // Those posted before the hold are all taken at the wake that began it, before its end.
    if (notification && holding_) {
      held_.push_back(std::move(f));
      return;
    }
    posted_.push_back(std::move(f));
    first = !std::exchange(woken_, true);
  }
  // A wake of this thread costs more than most of what it then does (tens of microseconds in the
  // kernel of a virtual machine): what comes before it runs is taken at the same wake.
  if (first) QMetaObject::invokeMethod(this, [this] { runPosted(); }, Qt::QueuedConnection);
}

void Bridge::runPosted() {
  // One at a time, without the lock: what they emit may reach the controller, which calls in here
  // again, and what it asks meanwhile runs at this wake too. Nothing here may wait in an event loop
  // of its own (a dialog's exec): what comes after would wait with it.
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(postMu_);
      if (posted_.empty()) {
        woken_ = false;
        return;
      }
      f = std::move(posted_.front());
      posted_.pop_front();
    }
    f();
  }
}

void Bridge::holdNotifications(bool hold) {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(postMu_);
    holding_ = hold;
    if (!hold) held.swap(held_);
  }
  for (auto& f : held) f();
}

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
  frame_.start(pace_.wait(FeedPace::Clock::now(), unseen_));
}

void Bridge::feedUnseen(bool unseen) {
  unseen_ = unseen;
  if (unseen) return;
  frame_.stop();
  showFeed();
}

void Bridge::showFeed() {
  std::optional<feed::Change> change;
  {
    std::lock_guard lock(feedMu_);
    change = std::exchange(pending_, std::nullopt);
    feedPosted_ = false;
  }
  if (!change) return;
  pace_.shown(FeedPace::Clock::now(), change->added.size());
  emit feedChanged(*change);
}

void Bridge::SettingsChanged(const monitor::SettingsView& shown) {
  post([this, shown] {
    bool restyle = shown.Appearance != view_.Appearance;
    view_ = shown;
    boards_.resize(std::max<size_t>(view_.Boards.size(), 1));
    addresses_.clear();
    for (const auto& b : view_.Boards) {
      auto parsed = protocol::BoardAddress::Of(b.Board);
      addresses_.push_back(parsed ? std::optional(std::move(*parsed)) : std::nullopt);
    }
    if (restyle) emit appearanceChanged(shown.Appearance);
    emit settingsChanged(shown);
    refreshStatus();
  });
}

std::string Bridge::address(size_t board) const { return board < view_.Boards.size() ? view_.Boards[board].Board : ""; }

void Bridge::Notify(size_t board, const std::string& title, const std::string& body, const std::string& link) {
  post([this, board, title, body, link] {
    // The same rule as a row of the feed: only a page on the board itself.
    QString page;
    if (!link.empty() && board < addresses_.size() && addresses_[board])
      if (auto url = protocol::PageURL(*addresses_[board], link)) page = QString::fromStdString(*url);
    // With several boards the controller puts the board's name before the title: a summary of many
    // lists them by board.
    std::string name = view_.Boards.size() > 1 && board < view_.Boards.size() ? view_.Boards[board].Name : "";
    bool named = !name.empty() && title.starts_with(name + ": ");
    emit notified(QString::fromStdString(title), QString::fromStdString(body), page,
                  named ? QString::fromStdString(name) : QString());
  }, true);
}

void Bridge::Status(size_t board, const std::string&, const client::Status& status, bool muted) {
  post([this, board, status, muted] {
    muted_ = muted;
    if (board < boards_.size()) boards_[board] = status;  // else the boards changed since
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
  // One board's sentence is the window's own line; several are summed up there, each board's
  // sentence on its line below, and the dot shows the worst of them.
  bool several = boards_.size() > 1;
  std::string line;
  std::vector<BoardLine> lines;
  std::vector<Offer> offers;
  client::State shown = client::Connected;
  int connected = 0;
  for (size_t i = 0; i < boards_.size(); ++i) {
    std::string text = statusText(address(i), at, boards_[i]);
    QString name = several ? QString::fromStdString(view_.Boards[i].Name) : QString();
    if (several)
      lines.push_back({name, QString::fromStdString(text), boards_[i].State});
    else
      line = text;
    if (!boards_[i].Certificate.empty()) offers.push_back({i, address(i), name, boards_[i].Certificate});
    shown = monitor::Worse(shown, boards_[i].State);
    connected += boards_[i].State == client::Connected;
  }
  if (several) line = boardsText(connected, static_cast<int>(boards_.size()));
  emit statusChanged(QString::fromStdString(line),
                     QString::fromStdString(detailText(muted_, view_.MutedUntil, quietUntil, at, problem_)), shown,
                     muted_);
  emit boardsChanged(lines);
  if (offers != offers_) {
    offers_ = std::move(offers);
    emit offersChanged(offers_);
  }
}

}  // namespace ui

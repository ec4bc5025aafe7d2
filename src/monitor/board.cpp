#include "monitor/board.h"

#include <iterator>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "monitor/kinds.h"

namespace monitor {

client::State Worse(client::State a, client::State b) {
  constexpr int rank[] = {2, 1, 0, 3, 3};  // by client::State
  auto of = [&](client::State s) { return s >= 0 && s < static_cast<int>(std::size(rank)) ? rank[s] : 3; };
  return of(a) > of(b) ? a : b;
}

Board::Board(Sink& sink, size_t index, config::BoardSettings settings, config::Place place)
    : sink_(sink), index_(index), settings_(std::move(settings)), place_(std::move(place)) {
  auto board = protocol::NormaliseBoard(settings_.Board);
  place_.Board = board ? *board : std::string();
  place_.Types = boardTypes(std::move(place_.Types));
  // The engine runs only inside Handle and Start, under the hub's lock. The cues, the mute and the
  // quiet hours are for all boards; the labels and the name in its sentences are this board's.
  engine_.Setting = [this](const std::string& key) { return sink_.Cue(key); };
  engine_.Label = [this](const std::string& type) { return Label(type); };
  engine_.Muted = [this] { return sink_.SoundsOff(now_); };
  engine_.Board = [this] { return place_.BoardName; };
}

Board::~Board() = default;

const std::vector<protocol::AlertType>& Board::kinds() const {
  return place_.Types.empty() ? defaultTypes() : place_.Types;
}

std::string Board::Label(const std::string& type) const {
  for (const auto* list : {&kinds(), &monitorTypes()})
    for (const auto& t : *list)
      if (t.Type == type) return t.Label;
  return {};
}

void Board::Update(size_t index, config::BoardSettings settings) {
  index_ = index;
  settings_ = std::move(settings);
}

void Board::Start(client::Options o) {
  o.Board = place_.Board;
  o.Token = settings_.Token;
  o.Certificate = settings_.Certificate;
  o.After = place_.LastID;
  o.Recent = 20;
  o.Control = control_;
  // A link started again begins as a new one: nothing it heard before is missed or in touch.
  now_ = base::now();
  (void)engine_.Status(client::Status{}, now_.instant);
  link_ = std::jthread([o = std::move(o)](std::stop_token st) { client::Run(st, o); });
}

void Board::Handle(const client::Event& e, base::Time now) {
  now_ = now;
  std::visit([&](const auto& record) { on(record, now); }, e);
}

void Board::on(const client::StatusEvent& e, base::Time now) {
  client::State previous = status_.State;
  status_ = e.Status;
  sink_.StatusChanged(*this);
  bool wasOut = client::OutOfContact(previous);
  if (client::OutOfContact(e.Status.State) && !wasOut)
    sink_.Noted(*this, base::tf("Lost contact: %s", e.Status.Reason), now);
  else if (e.Status.State == client::Connected && wasOut)
    sink_.Noted(*this, base::tx("Back in contact"), now);
  sink_.Show();
  sink_.Perform(*this, engine_.Status(e.Status, now.instant), now);
}

void Board::on(const client::HelloEvent& e, base::Time) {
  place_.BoardName = base::cut(e.Hello.Board, 200);
  if (auto types = boardTypes(e.Hello.Types); !types.empty()) place_.Types = std::move(types);
  sink_.KindsChanged(*this);
  sink_.SaveSoon();
}

void Board::on(const client::GapEvent&, base::Time now) {
  sink_.Noted(*this,
              base::tx("Some alerts from while the monitor was away were gone before it could read them; the board "
                       "keeps the last 2000, for up to 7 days"),
              now);
  sink_.Show();
}

void Board::on(const client::AlertEvent& e, base::Time now) {
  std::string before = std::exchange(place_.LastID, e.Alert.ID);
  sink_.Taken(*this, e, before, now);
  sink_.Perform(*this, engine_.Alert(e.Alert, e.Replay, e.Quiet, now.instant), now);
  sink_.SaveSoon();
}

void Board::on(const client::CaughtUpEvent& e, base::Time now) {
  if (e.WentBack) {
    place_.LastID = e.Latest;
    // The numbers from here on are other alerts than the same numbers before.
    ++place_.Timeline;
    sink_.WentBack(*this);
    sink_.Noted(*this,
                base::tx("The board's alert numbers went back, as after a restore from backup; following its newest "
                         "alerts from here"),
                now);
  }
  if (!e.Quiet && e.Count > 0)
    sink_.Noted(*this, base::tfn("Caught up: %d alert while away", "Caught up: %d alerts while away", e.Count, e.Count),
                now);
  sink_.Show();
  sink_.Perform(*this, engine_.CaughtUp(now.instant), now);
  sink_.SaveSoon();
}

void Board::on(const client::ErrorEvent& e, base::Time) {
  // Board words, so escaped and cut; a board repeating itself is logged once, with a count when it
  // says something else.
  std::string line = "The board said: " + base::shown(e.Message) + " (" + base::shown(e.Error, 100) + ")";
  if (line == lastError_) {
    ++errorRepeats_;
    return;
  }
  FlushRepeats();
  lastError_ = line;
  sink_.Log(*this, line);
}

void Board::FlushRepeats() {
  if (errorRepeats_ > 0)
    sink_.Log(*this, errorRepeats_ == 1 ? std::string("The board said the same once more")
                                        : base::format("The board said the same %lld more times", errorRepeats_));
  errorRepeats_ = 0;
}

}  // namespace monitor

/*
 * Keeps a bounded list of immutable rows and an index of the alert identifiers they hold. New rows
 * enter through push(), which drops the oldest beyond the limit and releases their identifiers. It
 * also counts the rows that TakeChange later hands to a view, so that the view need not reload the
 * whole feed.
 */
#include "feed/feed.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace feed {

namespace {

Entry bounded(Entry e) {
  if (e.Type.size() > kMaxType) e.Type = base::cut(e.Type, kMaxType);
  if (e.Text.size() > kMaxText) e.Text = base::cut(e.Text, kMaxText);
  if (e.Link.size() > kMaxLink) e.Link.clear();  // a cut link would lead somewhere else
  return e;
}

// The line break ends the board's part, so that NewTimeline can match by prefix: "a\n" matches the
// keys of board "a" but not those of "ab".
std::string idKey(const std::string& board, const std::string& id) { return board + '\n' + id; }

}  // namespace

// Saved rows come newest first and push() appends the newest last, hence the reverse walk. A limit
// of at least 1 keeps push() from dropping the row it just added.
Feed::Feed(int max, const std::vector<Entry>& saved) : max_(max > 0 ? max : 1) {
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (!it->ID.empty() && ids_.contains(idKey(it->Board, it->ID))) continue;
    add(std::make_shared<const Entry>(bounded(*it)));
  }
}

void Feed::add(Row row) {
  // The index holds a plain pointer; the row stays alive through entries_, and push() takes the
  // identifier out before letting the row go.
  if (!row->ID.empty()) ids_[idKey(row->Board, row->ID)] = row.get();
  push(std::move(row));
}

void Feed::push(Row row) {
  entries_.push_back(std::move(row));
  ++fresh_;
  while (entries_.size() > static_cast<size_t>(max_)) {
    // Only the row that holds the identifier lets it go: after a restore, an older row may carry
    // the same one as a newer.
    const Entry* old = entries_.front().get();
    if (auto it = ids_.find(idKey(old->Board, old->ID)); it != ids_.end() && it->second == old) ids_.erase(it);
    entries_.pop_front();
  }
}

bool Feed::AddAlert(const protocol::Alert& a, bool missed, const base::Time& now, const std::string& board) {
  base::Time t = now;
  // A time that does not parse falls back to the time of arrival.
  if (auto parsed = base::parseRFC3339(a.Time)) t = *parsed;
  // The identifier is looked up and taken in one step: this runs for every alert of a flood.
  const Entry** held = nullptr;
  if (!a.ID.empty()) {
    auto [at, fresh] = ids_.try_emplace(idKey(board, a.ID), nullptr);
    if (!fresh) return false;
    held = &at->second;
  }
  auto row = std::make_shared<const Entry>(bounded(Entry{a.ID, t, a.Type, a.Text, a.Link, missed, board}));
  if (held) *held = row.get();
  push(std::move(row));
  return true;
}

void Feed::AddNote(const std::string& text, const base::Time& now, const std::string& board) {
  add(std::make_shared<const Entry>(bounded(Entry{"", now, kNoteType, text, "", false, board})));
}

Rows Feed::Entries(int n) const {
  size_t count = n <= 0 || n > Len() ? entries_.size() : static_cast<size_t>(n);
  Rows out;
  out.reserve(count);
  for (auto it = entries_.rbegin(); count > 0; ++it, --count) out.push_back(*it);
  return out;
}

void Feed::NewTimeline(const std::string& board) {
  std::string prefix = idKey(board, "");
  // The rows stay in the feed; only their identifiers are freed, so that a new alert with an old
  // number is accepted.
  std::erase_if(ids_, [&](const auto& id) { return id.first.starts_with(prefix); });
}

void Feed::Clear() {
  entries_.clear();
  ids_.clear();
  reset_ = true;
}

Change Feed::TakeChange() {
  Change c;
  c.reset = std::exchange(reset_, false);
  // fresh_ can exceed what is left: 700 rows added to a feed of 500 between two calls give 500.
  size_t n = c.reset ? entries_.size() : std::min(fresh_, entries_.size());
  c.added.assign(entries_.rbegin(), entries_.rbegin() + static_cast<std::ptrdiff_t>(n));
  c.size = entries_.size();
  fresh_ = 0;
  return c;
}

}  // namespace feed

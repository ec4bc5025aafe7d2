#pragma once
// The history as the window asks it: a search a page at a time, the chart's counts, an export.
// The questions run on the reader's thread; each answer comes back through its callback on that
// thread, for the asker to move to its own.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "history/reader.h"
#include "history/record.h"

namespace history {

class Browser {
 public:
  explicit Browser(std::string path);

  // Why a search has no page: there is no history yet, it cannot be opened, or the search failed.
  struct Problem {
    enum Kind { Empty, Unreadable, Failed } kind;
    base::Error error;
  };
  using Page = std::expected<std::vector<Record>, Problem>;
  // Up to `limit` rows of q, newest first, older than the row `beforeSeq` (0: from the newest).
  void Search(const Query& q, int64_t beforeSeq, int limit, std::function<void(Page)> answer);
  // The newest rows of q again, once the history wrote some: asked apart from Search, so that it
  // never takes the place of a page the sysop waits for.
  void Newest(const Query& q, int limit, std::function<void(Page)> answer);

  // The hourly counts of the 31 days before `at` for `board` (empty: every board), and the boards
  // the history holds; what cannot be read is left empty (no boards: unknown).
  struct Chart {
    std::vector<Count> counts;
    std::optional<std::vector<std::string>> boards;
  };
  void Counts(const std::string& board, base::Instant at, std::function<void(Chart)> answer);

  // Writes q's rows to `file` as CSV; percent(p) is told each new whole percent. A stop asked
  // through `stop` ends it early, with an error.
  void Export(const Query& q, const std::string& file, std::stop_token stop, std::function<void(int)> percent,
              std::function<void(base::Status)> done);

  // Drops the waiting questions, ends the one under way, and returns once none runs: after it
  // no callback given so far is called.
  void Forget() { reader_.Forget(); }

 private:
  void search(const std::string& tag, const Query& q, int64_t beforeSeq, int limit, std::function<void(Page)> answer);
  std::string path_;
  Reader reader_;
};

}  // namespace history

/*
 * Puts searches, chart counts and exports to the reader as questions, each under a tag, and passes
 * the results to the caller's callbacks. The lambdas own copies of their arguments because they
 * run later, on the reader's thread. A store that could not be opened arrives as null: searches
 * and exports then report the error, while the chart comes back empty.
 */
#include "history/browser.h"

#include <unistd.h>

#include <chrono>

#include "history/export.h"

namespace history {

// path_ is declared before reader_, so it is copied before the argument is moved away.
Browser::Browser(std::string path) : path_(path), reader_(std::move(path)) {}

void Browser::Search(const Query& q, int64_t beforeSeq, int limit, std::function<void(Page)> answer) {
  search("search", q, beforeSeq, limit, std::move(answer));
}

void Browser::Newest(const Query& q, int limit, std::function<void(Page)> answer) {
  search("newest", q, 0, limit, std::move(answer));
}

void Browser::search(const std::string& tag, const Query& q, int64_t beforeSeq, int limit,
                     std::function<void(Page)> answer) {
  reader_.Ask(tag, [this, q, beforeSeq, limit, answer = std::move(answer)](Store* store, const base::Error* err) {
    if (!store) {
      // The file's absence tells a history not yet begun from one that cannot be opened.
      bool none = ::access(path_.c_str(), F_OK) != 0;
      answer(std::unexpected(Problem{none ? Problem::Empty : Problem::Unreadable, *err}));
      return;
    }
    auto rows = store->Search(q, beforeSeq, limit);
    if (!rows) {
      answer(std::unexpected(Problem{Problem::Failed, rows.error()}));
      return;
    }
    answer(std::move(*rows));
  });
}

void Browser::Counts(const std::string& board, base::Instant at, std::function<void(Chart)> answer) {
  reader_.Ask("chart", [board, at, answer = std::move(answer)](Store* store, const base::Error*) {
    Chart c;
    if (store) {
      // The two reads stand alone: if one fails, the other still fills its part of the chart.
      if (auto counts = store->Hourly(at - std::chrono::hours(24 * 31), board)) c.counts = std::move(*counts);
      if (auto b = store->Boards()) c.boards = std::move(*b);
    }
    answer(std::move(c));
  });
}

void Browser::Export(const Query& q, const std::string& file, std::stop_token stop, std::function<void(int)> percent,
                     std::function<void(base::Status)> done) {
  reader_.Ask("export", [q, file, stop, percent = std::move(percent), done = std::move(done)](Store* store,
                                                                                              const base::Error* err) {
    if (!store) {
      done(base::fail(*err));
      return;
    }
    // Starting at -1 lets 0 percent be told too. With 3000 rows in pages of 2000, the caller hears
    // 0, 66 and 100; with no rows, just 100.
    int told = -1;
    done(history::Export(*store, q, file, [&](int64_t n, int64_t total) {
      int p = total > 0 ? static_cast<int>(n * 100 / total) : 100;
      if (p != told) percent(told = p);
      // Asked before each page, so a stop takes effect between pages, not within one.
      return !stop.stop_requested();
    }));
  });
}

}  // namespace history

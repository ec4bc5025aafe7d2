// The history's figures: writing in batches, a word searched over a million rows, and the chart's
// query over thirty days of them. The database is left in the directory given (default
// /tmp/sorvanta-bench-history) for bench_open.
// Usage: bench_history [DIR] [ROWS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue.h"
#include "history/store.h"
#include "history/writer.h"

using namespace std::chrono;

namespace {

double msSince(steady_clock::time_point t) { return duration<double, std::milli>(steady_clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/sorvanta-bench-history";
  long rows = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = dir + "/history.db";

  // A board's alerts of every kind, spread evenly over the last 30 days.
  std::mt19937 rng(7);
  auto now = base::now().instant;
  auto step = duration_cast<nanoseconds>(hours(24 * 30)) / rows;
  std::vector<history::Record> all;
  all.reserve(static_cast<size_t>(rows));
  for (long i = 0; i < rows; ++i) {
    auto m = boardsim::randomAlert(rng);
    history::Record r;
    r.ID = std::to_string(i + 1) + "-0";
    r.Time = base::Time{now - hours(24 * 30) + step * i, 0};
    r.Kind = m.type;
    r.Text = m.text;
    r.Link = m.link;
    r.Details = R"({"node":)" + std::to_string(i % 32) + "}";
    all.push_back(std::move(r));
  }

  // Writing: batches of 10,000, as a catch-up of that size comes in half a second.
  auto store = history::Store::Open(path);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().text().c_str());
    return 1;
  }
  auto t = steady_clock::now();
  for (long at = 0; at < rows; at += 10'000) {
    std::vector<history::Record> batch(all.begin() + at, all.begin() + std::min(rows, at + 10'000));
    if (auto s = store->Add(batch); !s) {
      std::fprintf(stderr, "%s\n", s.error().text().c_str());
      return 1;
    }
  }
  double writeMs = msSince(t);
  std::printf("write: %ld alerts in %.0f ms: %.0f alerts/s (batches of 10,000, FTS and hourly counts kept)\n", rows,
              writeMs, static_cast<double>(rows) / writeMs * 1000);

  // Through the writer's thread, as the controller hands it alerts, into a database of its own.
  {
    std::string other = dir + "/writer.db";
    history::Writer w({other, 90, 10'000'000, milliseconds(500), {}});
    w.Flush();  // opened
    long n = std::min(rows, 200'000L);
    t = steady_clock::now();
    for (long i = 0; i < n; ++i) {
      const auto& r = all[static_cast<size_t>(i)];
      w.Alert({r.ID, base::formatRFC3339(r.Time), r.Kind, r.Text, r.Link, r.Details}, true, r.Time, "");
    }
    w.Flush();
    double ms = msSince(t);
    std::printf("writer: %ld alerts handed over and written in %.0f ms: %.0f alerts/s\n", n, ms,
                static_cast<double>(n) / ms * 1000);
  }
  std::filesystem::remove(dir + "/writer.db");
  std::filesystem::remove(dir + "/writer.db-wal");
  std::filesystem::remove(dir + "/writer.db-shm");

  // Search: words of the alerts' texts, common and rare, on a fresh connection as the window has.
  auto reader = history::Store::OpenExisting(path);
  std::vector<std::string> words = {"dara", "upload", "ellis", "logged", "zip", "mail", "node", "games",
                                    "sysop", "web", "visit", "new", "files", "okafor", "carrier", "msg"};
  std::vector<double> times, counts;
  for (int round = 0; round < 3; ++round)
    for (const auto& word : words) {
      history::Query q;
      q.Words = word;
      t = steady_clock::now();
      auto found = reader->Search(q, 0, 100);
      times.push_back(msSince(t));
      if (round == 0) counts.push_back(found ? static_cast<double>(found->size()) : -1);
    }
  std::printf("search: a word over %ld rows, first page of 100: median %.2f ms, 90th percentile %.2f ms (%zu words x 3)\n",
              rows, median(times), percentile(times, 0.9), words.size());
  times.clear();
  for (int i = 0; i < 20; ++i) {
    history::Query q;
    q.Words = "dara";
    q.Kind = "file_upload";
    t = steady_clock::now();
    (void)reader->Search(q, 0, 100);
    times.push_back(msSince(t));
  }
  std::printf("search with a kind: median %.2f ms\n", median(times));

  times.clear();
  for (int i = 0; i < 20; ++i) {
    t = steady_clock::now();
    auto c = reader->Hourly(now - hours(24 * 30));
    times.push_back(msSince(t));
  }
  std::printf("chart: 30 days of %ld rows: median %.2f ms\n", rows, median(times));
  return 0;
}

// The board link end to end over loopback, against board-sim in the same process:
//   flood    N alerts through Run to a handler that only counts (alerts per second)
//   latency  one alert at a time, from board-sim writing it to the handler (median, 99th pct)
//   idle     CPU time and resident memory of a connected, idle link over S seconds
//   pipeline N alerts through the whole headless monitor: link, controller, feed of 500, cue
//            engine, a window and player that only take what they are given, and real saves of
//            the place to a temporary directory (alerts per second)
// Usage: bench_link [flood N] [latency N] [idle S]   (default: flood 200000 latency 2000 idle 60)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "client/link.h"
#include "monitor/controller.h"
#include "sim.h"

using namespace std::chrono;

namespace {

// With two cores or more, board-sim's thread runs on the first and the link on the second, so the
// two never take turns on one core; threads inherit the core of the thread that starts them.
void pinTo(int core) {
  if (std::thread::hardware_concurrency() < 2) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// board-sim on core 0 (made while this thread is there), then this thread and what it starts on core 1.
struct Pinned {
  boardsim::Server sim;
  explicit Pinned(boardsim::Options o) : sim((pinTo(0), std::move(o))) { pinTo(1); }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Counter {
  std::mutex mu;
  std::condition_variable cv;
  long alerts = 0;
  bool caughtUp = false;
  steady_clock::time_point last;
  double lastLatencyUs = 0;  // from board-sim's stamp to the handler
  void wait(const std::function<bool()>& pred) {
    std::unique_lock l(mu);
    cv.wait_for(l, 120s, pred);
  }
};

client::Options options(const boardsim::Server& sim, Counter& c) {
  client::Options o;
  o.Board = sim.address();
  o.Token = "demo-token";
  o.Handler = [&c](const client::Event& e) {
    if (const auto* a = std::get_if<client::AlertEvent>(&e)) {
      std::lock_guard l(c.mu);
      ++c.alerts;
      c.last = steady_clock::now();
      if (auto at = a->Alert.Details.find("\"sent_ns\":"); at != std::string::npos) {
        long long sent = std::atoll(a->Alert.Details.c_str() + at + 10);
        c.lastLatencyUs = (static_cast<double>(c.last.time_since_epoch().count()) - static_cast<double>(sent)) / 1000;
      }
      c.cv.notify_all();
    } else if (std::holds_alternative<client::CaughtUpEvent>(e)) {
      std::lock_guard l(c.mu);
      c.caughtUp = true;
      c.cv.notify_all();
    }
  };
  return o;
}

void flood(long n) {
  Pinned pinned({});
  auto& sim = pinned.sim;
  Counter c;
  std::jthread link([o = options(sim, c)](std::stop_token st) { client::Run(st, o); });
  c.wait([&] { return c.caughtUp; });
  double cpu0 = cpuSeconds();
  auto t0 = steady_clock::now();
  sim.flood(static_cast<int>(n));
  c.wait([&] { return c.alerts >= n; });
  double secs = duration<double>(c.last - t0).count();
  std::printf("flood: %ld alerts in %.3f s: %.0f alerts/s end to end (process CPU %.2f s)\n", c.alerts, secs,
              static_cast<double>(c.alerts) / secs, cpuSeconds() - cpu0);
}

void latency(int n) {
  boardsim::Options so;
  so.stamp = true;
  Pinned pinned(so);
  auto& sim = pinned.sim;
  Counter c;
  std::jthread link([o = options(sim, c)](std::stop_token st) { client::Run(st, o); });
  c.wait([&] { return c.caughtUp; });
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    long before;
    {
      std::lock_guard l(c.mu);
      before = c.alerts;
    }
    sim.addAlert("notice", "latency probe " + std::to_string(i));
    c.wait([&] { return c.alerts > before; });
    us.push_back(c.lastLatencyUs);
    std::this_thread::sleep_for(1ms);
  }
  std::sort(us.begin(), us.end());
  std::printf("latency: %d alerts: median %.0f us, 99th percentile %.0f us, max %.0f us\n", n, us[us.size() / 2],
              us[us.size() * 99 / 100], us.back());
}

void idle(int seconds) {
  Pinned pinned({});
  auto& sim = pinned.sim;
  Counter c;
  std::jthread link([o = options(sim, c)](std::stop_token st) { client::Run(st, o); });
  c.wait([&] { return c.caughtUp; });
  long rss0 = rssKiB();
  double cpu0 = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu = cpuSeconds() - cpu0;
  std::printf("idle: %d s connected: %.1f ms CPU (%.2f ms per minute, board-sim included), RSS %ld -> %ld KiB\n",
              seconds, cpu * 1000, cpu * 1000 * 60 / seconds, rss0, rssKiB());
}

class NullUI : public monitor::UI {
 public:
  std::atomic<long> rows{0};
  std::atomic<long> newest{0};
  std::atomic<bool> caughtUp{false};
  void FeedChanged(feed::Change c) override {
    rows = static_cast<long>(c.size);
    if (!c.added.empty()) newest = std::atol(c.added.front()->ID.c_str());
    caughtUp = true;
  }
  void SettingsChanged(const monitor::SettingsView&) override {}
  void Status(size_t, const std::string&, const client::Status&, bool) override {}
  void Notify(size_t, const std::string&, const std::string&, const std::string&) override {}
  void TypesChanged(std::vector<protocol::AlertType>) override {}
};

class NullPlayer : public monitor::Player {
 public:
  std::optional<base::Error> Check(const cues::Setting&) override { return std::nullopt; }
  void Play(const cues::Setting&) override {}
};

void pipeline(long n) {
  boardsim::Options so;
  so.preload = 500;
  Pinned pinned(so);
  auto& sim = pinned.sim;
  std::string dir = (std::filesystem::temp_directory_path() / "sorvanta-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return;
  config::Store store(dir);
  monitor::StoreSaver saver(store);
  NullUI ui;
  NullPlayer player;
  monitor::Controller::Options o;
  o.Config = config::Defaults();
  o.Config.Boards = {{sim.address(), "demo-token", ""}};
  auto ctl = monitor::Controller::New(std::move(o), saver, ui, player);
  ctl->Start();
  while (!ui.caughtUp) std::this_thread::sleep_for(1ms);
  auto t0 = steady_clock::now();
  double cpu0 = cpuSeconds();
  sim.flood(static_cast<int>(n));
  while (ui.newest < 500 + n) std::this_thread::sleep_for(100us);
  double secs = duration<double>(steady_clock::now() - t0).count();
  std::printf("pipeline: %ld alerts through the controller in %.2f s: %.0f alerts/s (feed of %ld rows, "
              "saves every 2 s; process CPU %.2f s)\n",
              n, secs, static_cast<double>(n) / secs, ui.rows.load(), cpuSeconds() - cpu0);
  ctl->Close();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, long>> runs;
  for (int i = 1; i + 1 < argc; i += 2) runs.emplace_back(argv[i], std::atol(argv[i + 1]));
  if (runs.empty()) runs = {{"flood", 200000}, {"latency", 2000}, {"idle", 60}};
  for (const auto& [what, n] : runs) {
    if (what == "flood") flood(n);
    else if (what == "latency") latency(static_cast<int>(n));
    else if (what == "idle") idle(static_cast<int>(n));
    else if (what == "pipeline") pipeline(n);
    else {
      std::fprintf(stderr, "bench_link: unknown run %s\n", what.c_str());
      return 2;
    }
  }
}

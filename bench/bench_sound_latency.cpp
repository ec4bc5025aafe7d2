// From the board's write to the first audible sample of the alert's sound, with the real program.
// Run under a private PulseAudio whose default sink is a null sink (bench/sound_latency.sh):
//   bench_sound_latency BOARD_SIM ALERTS ROUNDS MONITOR [MONITOR...]
// With CPUS set, each monitor runs pinned there (taskset's list).
// It records the sink's monitor source the whole time, in small fragments, each stamped with the
// monotonic clock when it arrives; a sample's moment is the earliest arrival minus what came after
// it. For each round and each MONITOR in turn (so that several builds are compared side by side):
// board-sim starts as a process of its own, the monitor is started against it and sent one alert
// (the first sound, when the output opens cold), then ALERTS alerts at random gaps of 0.9-1.6 s,
// cycling through kinds whose sounds differ and end within those gaps. Each alert's latency is
// from just before its command reaches board-sim to the first non-zero sample after it. Before and
// after: the floor, a long-lived stream of our own with a click written at a known moment, less what
// that stream held ahead of the click.
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr size_t kFragment = 64;  // frames a read: 1.5 ms

double secs(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_sound_latency: %s\n", what.c_str());
  std::exit(1);
}

// Everything the sink played: per fragment, when it arrived and the first non-zero frame in it.
class Recorder {
 public:
  Recorder() {
    pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                        static_cast<uint32_t>(-1), static_cast<uint32_t>(kFragment * 8)};
    int err = 0;
    s_ = pa_simple_new(nullptr, "latency probe", PA_STREAM_RECORD, "testsink.monitor", "record", &ss, nullptr, &attr, &err);
    if (!s_) die(std::string("cannot record testsink.monitor: ") + pa_strerror(err));
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
  }
  ~Recorder() {
    thread_.request_stop();
    thread_.join();
    pa_simple_free(s_);
  }
  // The moment of the first non-zero frame at or after `after` that follows at least `quiet` of
  // silence; waits up to `wait` for it.
  std::optional<double> onset(double after, double quiet, std::chrono::milliseconds wait) {
    auto until = Clock::now() + wait;
    for (;;) {
      {
        std::lock_guard l(mu_);
        // The clock's offset: frames are captured at a steady rate and never arrive before they are
        // captured, so the earliest arrival less the frames so far is the capture clock.
        double offset = 1e300;
        for (const auto& f : frags_) offset = std::min(offset, f.arrived - static_cast<double>(f.end) / kRate);
        uint64_t lastSound = 0;
        bool any = false;
        for (const auto& f : frags_) {
          if (f.firstLoud >= 0) {
            uint64_t at = f.end - kFragment + static_cast<uint64_t>(f.firstLoud);
            double t = offset + static_cast<double>(at) / kRate;
            bool afterQuiet = !any || static_cast<double>(at - lastSound) / kRate >= quiet;
            if (t >= after && afterQuiet) return t;
            lastSound = f.end - kFragment + static_cast<uint64_t>(f.lastLoud);
            any = true;
          }
        }
      }
      if (Clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Fragments older than `before` are no longer needed (keeps the search short).
  void forget(double before) {
    std::lock_guard l(mu_);
    std::erase_if(frags_, [&](const Frag& f) { return f.arrived < before; });
  }

 private:
  struct Frag {
    uint64_t end;
    double arrived;
    int firstLoud, lastLoud;
  };
  void run(std::stop_token st) {
    std::vector<float> buf(kFragment * 2);
    uint64_t frames = 0;
    while (!st.stop_requested()) {
      int err = 0;
      if (pa_simple_read(s_, buf.data(), buf.size() * sizeof(float), &err) < 0) die(std::string("record: ") + pa_strerror(err));
      double now = secs(Clock::now());
      frames += kFragment;
      Frag f{frames, now, -1, -1};
      for (size_t i = 0; i < kFragment; ++i)
        if (buf[2 * i] != 0.0f || buf[2 * i + 1] != 0.0f) {
          if (f.firstLoud < 0) f.firstLoud = static_cast<int>(i);
          f.lastLoud = static_cast<int>(i);
        }
      std::lock_guard l(mu_);
      frags_.push_back(f);
    }
  }
  pa_simple* s_ = nullptr;
  std::mutex mu_;
  std::vector<Frag> frags_;
  std::jthread thread_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void print(const std::string& what, const std::vector<double>& ms) {
  std::printf("%-44s n=%-3zu p50 %6.1f ms  p95 %6.1f ms  min %6.1f  max %6.1f\n", what.c_str(), ms.size(),
              percentile(ms, 0.5), percentile(ms, 0.95), ms.empty() ? NAN : *std::min_element(ms.begin(), ms.end()),
              ms.empty() ? NAN : *std::max_element(ms.begin(), ms.end()));
  std::fflush(stdout);
}

// A stream of our own kept playing silence; every so often a click is written, and the click's
// latency is measured less what the stream held ahead of it.
std::vector<double> floorRun(Recorder& rec, int clicks) {
  pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, kRate, 2};
  constexpr uint32_t chunk = 64;
  pa_buffer_attr attr{static_cast<uint32_t>(-1), chunk * 8 * 4, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                      static_cast<uint32_t>(-1)};
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, "latency probe", PA_STREAM_PLAYBACK, nullptr, "floor", &ss, nullptr, &attr, &err);
  if (!s) die(std::string("cannot play: ") + pa_strerror(err));
  std::vector<float> quiet(chunk * 2, 0.0f), click(chunk * 2, 0.5f);
  std::vector<double> out;
  std::mt19937 rng(7);
  for (int c = 0; c < clicks; ++c) {
    auto until = Clock::now() + std::chrono::milliseconds(300 + rng() % 200);
    while (Clock::now() < until) pa_simple_write(s, quiet.data(), quiet.size() * sizeof(float), &err);
    pa_usec_t ahead = pa_simple_get_latency(s, &err);
    double t = secs(Clock::now()) + static_cast<double>(ahead) / 1e6;
    pa_simple_write(s, click.data(), click.size() * sizeof(float), &err);
    if (auto at = rec.onset(t - 0.05, 0.1, std::chrono::seconds(2))) out.push_back((*at - t) * 1000);
  }
  pa_simple_drain(s, &err);
  pa_simple_free(s);
  return out;
}

struct Child {
  pid_t pid = 0;
  FILE* in = nullptr;   // its standard input, when asked for
  std::string outPath;  // where its standard output goes
};

Child spawn(const std::vector<std::string>& argv, bool pipeIn, const std::string& outPath) {
  Child c;
  c.outPath = outPath;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int fds[2] = {-1, -1};
  if (pipeIn) {
    if (pipe(fds) != 0) die("pipe");
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
  }
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&fa);
  if (pipeIn) {
    close(fds[0]);
    c.in = fdopen(fds[1], "w");
  }
  return c;
}

void end(Child& c) {
  if (c.in) std::fclose(c.in);
  kill(c.pid, SIGTERM);
  waitpid(c.pid, nullptr, 0);
}

std::string waitFor(const std::string& path, const std::string& prefix) {
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  die("no \"" + prefix + "\" in " + path);
}

// Kinds whose default sounds all differ (so none is suppressed as a repeat) and are short.
const char* kKinds[] = {"notice", "file_upload", "terminal_logoff", "web_logout"};

double sendAlert(Child& sim, int n) {
  double t = secs(Clock::now());
  std::fprintf(sim.in, "alert %s probe alert %d\n", kKinds[n % 4], n);
  std::fflush(sim.in);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) die("usage: bench_sound_latency BOARD_SIM ALERTS ROUNDS MONITOR [MONITOR...]");
  std::signal(SIGPIPE, SIG_IGN);
  std::string sim = argv[1];
  int alerts = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
  std::vector<std::string> monitors(argv + 4, argv + argc);
  auto dir = std::filesystem::temp_directory_path() / ("sound-latency-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  Recorder rec;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> floorMs = floorRun(rec, 20);
  std::vector<std::vector<double>> each(monitors.size()), cold(monitors.size());
  std::mt19937 rng(38);
  std::uniform_real_distribution<double> gap(0.9, 1.6);
  for (int r = 0; r < rounds; ++r) {
    for (size_t m = 0; m < monitors.size(); ++m) {
      Child board = spawn({sim}, true, (dir / "sim.out").string());
      std::string addr = waitFor((dir / "sim.out").string(), "listening on ");
      std::ofstream(dir / "config.json") << "{\"board\": \"" << addr << "\", \"token\": \"demo-token\"}\n";
      std::vector<std::string> cmd{monitors[m], "-config", dir.string()};
      if (const char* cpus = std::getenv("CPUS"); cpus && *cpus) cmd.insert(cmd.begin(), {"/usr/bin/taskset", "-c", cpus});
      Child mon = spawn(cmd, false, (dir / "monitor.out").string());
      std::this_thread::sleep_for(std::chrono::seconds(4));  // started and connected
      double t = sendAlert(board, 0);
      if (auto at = rec.onset(t, 0.1, std::chrono::seconds(10))) cold[m].push_back((*at - t) * 1000);
      else die("the monitor played nothing: " + monitors[m]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      for (int a = 1; a <= alerts; ++a) {
        double sent = sendAlert(board, a);
        auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(rng)));
        if (auto at = rec.onset(sent, 0.1, std::chrono::milliseconds(800))) each[m].push_back((*at - sent) * 1000);
        else std::fprintf(stderr, "bench_sound_latency: no sound for alert %d within 800 ms\n", a);
        std::this_thread::sleep_until(next);
        rec.forget(sent - 5);
      }
      end(mon);
      end(board);
      print(monitors[m] + " (round " + std::to_string(r + 1) + ")", std::vector<double>(each[m].end() - std::min<long>(static_cast<long>(each[m].size()), alerts), each[m].end()));
    }
  }
  auto after = floorRun(rec, 20);
  floorMs.insert(floorMs.end(), after.begin(), after.end());
  std::printf("\n");
  for (size_t m = 0; m < monitors.size(); ++m) {
    print("board write -> first sample: " + monitors[m], each[m]);
    print("  the first sound, output opened cold", cold[m]);
  }
  print("floor: a long-lived stream of our own", floorMs);
  std::filesystem::remove_all(dir);
}

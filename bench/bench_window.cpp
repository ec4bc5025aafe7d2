// The whole monitor on a desktop under a stream of alerts: the CPU and memory of the program
// (board-sim runs as a process of its own, so none of its work is counted), and how long the window
// takes to answer a click on its mute button, from the click to the repaint that shows it.
// Run it on a desktop (bench/window.sh runs it through tests/ui/with-desktop.sh):
//   bench_window RATE SECONDS [clicks] [hidden] [every S]
// It waits until the monitor is connected and has run 20 seconds under the stream, then measures
// for SECONDS; "every S" prints resident memory every S seconds meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "program/program.h"
#include "ui/desktop.h"
#include "ui/mainwindow.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}

long newestID(ui::Desktop& d) {
  auto& feed = d.window().feed();
  return feed.size() > 0 ? std::atol(feed.entry(0).ID.c_str()) : 0;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Clicks the mute button every half second and times each click to the paint that shows its answer.
class Clicker : public QObject {
 public:
  explicit Clicker(QAbstractButton* b) : b_(b) {
    b_->installEventFilter(this);
    timer_.callOnTimeout([this] { click(); });
    timer_.start(500);
  }
  std::vector<double> latencies;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && waiting_ && b_->text() != before_) {
      latencies.push_back(ms(Clock::now() - clicked_));
      waiting_ = false;
    }
    return false;
  }

 private:
  void click() {
    if (waiting_) return;  // still unanswered: counted when it comes
    before_ = b_->text();
    clicked_ = Clock::now();
    waiting_ = true;
    QPointF at(b_->width() / 2.0, b_->height() / 2.0);
    QPointF global = b_->mapToGlobal(at);
    QCoreApplication::postEvent(b_, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(b_, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {}));
  }
  QAbstractButton* b_;
  QTimer timer_;
  QString before_;
  Clock::time_point clicked_;
  bool waiting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_window RATE SECONDS [clicks] [hidden] [every S]\n");
    return 2;
  }
  std::string rate = argv[1];
  int seconds = std::atoi(argv[2]);
  bool clicks = false, hidden = false;
  int every = 0;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "clicks") clicks = true;
    if (a == "hidden") hidden = true;
    if (a == "every" && i + 1 < argc) every = std::atoi(argv[++i]);
  }

  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = {BOARD_SIM, "--rate", rate, "--keep", "2000"};
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  pid_t sim;
  if (posix_spawn(&sim, BOARD_SIM, &fa, nullptr, av.data(), environ) != 0) return 1;
  close(out[1]);
  std::string line;
  for (char c; read(out[0], &c, 1) == 1 && c != '\n';) line += c;
  std::string address = line.substr(line.rfind(' ') + 1);

  auto dir = std::filesystem::temp_directory_path() / ("sorvanta-bench-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  config::Config cfg = config::Defaults();
  cfg.Boards = {{address, "demo-token", ""}};
  config::Store store(dir.string());
  (void)store.SaveConfig(cfg);
  program::DesktopStart d{{}, dir.string(), store, cfg, {}, {}, {}, {}};

  double cpu0 = 0;
  Clock::time_point t0;
  long first = 0;
  Clicker* clicker = nullptr;
  d.running = [&](ui::Desktop& desk) {
    if (hidden) QTimer::singleShot(0, &desk.window(), &QWidget::hide);
    auto* poll = new QTimer(&desk);
    poll->callOnTimeout([&, poll] {
      if (!desk.window().statusLine().startsWith("Connected")) return;
      poll->stop();
      QTimer::singleShot(std::chrono::seconds(20), &desk, [&] {
        cpu0 = cpuSeconds();
        t0 = Clock::now();
        first = newestID(desk);
        if (clicks) clicker = new Clicker(desk.window().findChild<QAbstractButton*>("mute"));
        if (every > 0) {
          auto* memory = new QTimer(&desk);
          memory->callOnTimeout([&] {
            std::printf("  after %.0f s: %ld alerts, RSS %.1f MiB\n", ms(Clock::now() - t0) / 1000, newestID(desk),
                        statusKiB("VmRSS:") / 1024.0);
            std::fflush(stdout);
          });
          memory->start(std::chrono::seconds(every));
        }
        QTimer::singleShot(std::chrono::seconds(seconds), &desk, [&] {
          double wall = ms(Clock::now() - t0) / 1000, cpu = cpuSeconds() - cpu0;
          long alerts = newestID(desk) - first;
          std::printf("rate %s: %ld alerts in %.0f s (%.0f/s), CPU %.2f%% of one core (%.3f ms per alert), RSS %.1f MiB "
                      "(peak %.1f MiB)",
                      rate.c_str(), alerts, wall, alerts / wall, 100 * cpu / wall,
                      alerts > 0 ? cpu * 1000 / static_cast<double>(alerts) : 0.0, statusKiB("VmRSS:") / 1024.0,
                      statusKiB("VmHWM:") / 1024.0);
          if (clicker && !clicker->latencies.empty()) {
            auto l = clicker->latencies;
            std::sort(l.begin(), l.end());
            std::printf(", click to repaint median %.1f ms, 99th percentile %.1f ms, max %.1f ms (%zu clicks)",
                        l[l.size() / 2], l[l.size() * 99 / 100], l.back(), l.size());
          }
          std::printf("\n");
          std::fflush(stdout);
          QCoreApplication::exit(0);
        });
      });
    });
    poll->start(100);
  };
  program::runDesktop(std::move(d));
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}

// Opening the main window over a history: the time from start to the window painted, to the
// chart's counts shown, and the resident memory then. Run once over an empty settings directory
// and once over bench_history's (a million rows) to compare; each run is a process of its own.
// Usage: bench_open SETTINGS_DIR   (QT_QPA_PLATFORM=offscreen without a display)
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/controller.h"
#include "history/browser.h"
#include "ui/bridge.h"
#include "ui/chart.h"
#include "ui/desktop.h"
#include "ui/historypane.h"
#include "ui/mainwindow.h"

namespace {

class NoPlayer : public monitor::Player {
 public:
  std::optional<base::Error> Check(const cues::Setting&) override { return std::nullopt; }
  void Play(const cues::Setting&) override {}
};

class NoSaver : public monitor::Saver {
 public:
  base::Status SaveConfig(const config::Config&) override { return {}; }
  base::Status SaveState(const config::State&) override { return {}; }
};

double rssMB() {
  std::ifstream in("/proc/self/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::stod(l.substr(6)) / 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  QElapsedTimer t;
  t.start();
  int qargc = 1;
  QApplication app(qargc, argv);
  history::Browser browser(dir + "/history.db");
  ui::Bridge bridge("");
  NoSaver saver;
  NoPlayer player;
  monitor::Controller::Options o;
  o.Config = config::Defaults();
  auto ctl = monitor::Controller::New(std::move(o), saver, bridge, player);
  ui::Desktop desktop(app, bridge, *ctl, browser, "bench", dir);
  ctl->Start();
  desktop.Show();
  auto* win = &desktop.window();
  auto* chart = win->pane()->chart();
  win->repaint();
  double shown = static_cast<double>(t.nsecsElapsed()) / 1e6;
  // The chart's answer, or two seconds for a history that has none.
  while (!chart->isVisibleTo(win) && t.elapsed() < static_cast<qint64>(shown) + 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double charted = chart->isVisibleTo(win) ? static_cast<double>(t.nsecsElapsed()) / 1e6 : -1;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  std::printf("%s: window painted at %.1f ms, chart at %s, RSS %.1f MB\n", dir.c_str(), shown,
              charted < 0 ? "none (empty history)" : (std::to_string(static_cast<int>(charted)) + " ms").c_str(), rssMB());
  ctl->Close();
  return 0;
}

// Desktop start-up and shut-down: the window, the sound player and the controller joined, the
// board link started, the event loop run, then everything closed in order.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <mutex>

#include "audio/audio.h"
#include "history/browser.h"
#include "history/writer.h"
#include "monitor/controller.h"
#include "program/program.h"
#include "ui/bridge.h"
#include "ui/desktop.h"
#include "ui/mainwindow.h"

namespace program {

namespace {

// Each of the history's transactions ends in a sync of its log, which costs more of the disk and of
// the processor than the rows in it at a steady rate; the place saved (every 2 seconds during a
// burst) waits for them, so a crash between the two asks the board again for at most this much.
constexpr std::chrono::milliseconds kHistoryBatch{2000};

// The sound player as the controller sees it.
class PlayerAdapter : public monitor::Player {
 public:
  explicit PlayerAdapter(audio::Player& p) : p_(p) {}
  std::optional<base::Error> Check(const cues::Setting& s) override { return p_.Check(s); }
  void Play(const cues::Setting& s) override { p_.Play(s); }

 private:
  audio::Player& p_;
};

// The history's notes go to the controller's feed once there is one; the writer may have
// something to say (a damaged file moved aside) before the controller is made.
class NotesToFeed {
 public:
  void operator()(const base::Sentence& note) {
    // Logged as well (in English): a busy board pushes a note out of the saved rows long before
    // anyone reads it.
    logLine(note.english);
    std::lock_guard lock(mu_);
    if (ctl_)
      ctl_->Note(note.shown);
    else
      early_.push_back(note.shown);
  }
  void attach(monitor::Controller* ctl) {
    std::lock_guard lock(mu_);
    ctl_ = ctl;
    if (ctl_)
      for (const auto& n : std::exchange(early_, {})) ctl_->Note(n);
  }

 private:
  std::mutex mu_;
  monitor::Controller* ctl_ = nullptr;
  std::vector<std::string> early_;
};

// SIGINT, SIGTERM and SIGHUP quit the application as the tray's Quit does, so logging out or kill loses
// nothing. The handler only writes a byte; the event loop reads it.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
  char b = 1;
  (void)!::write(signalPipe[1], &b, 1);
}

}  // namespace

int runDesktop(DesktopStart d) {
  int argc = 1;
  char name[] = "sorvanta-monitor";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName("Sorvanta Monitor");
  QApplication::setOrganizationDomain("sorvanta.org");
  QGuiApplication::setDesktopFileName("org.sorvanta.monitor");
  QApplication::setQuitOnLastWindowClosed(false);

  NotesToFeed notes;
  // A history from before the board column is of the board the monitor then followed: the first.
  auto board = protocol::NormaliseBoard(d.config.Boards.empty() ? std::string() : d.config.Boards.front().Board);
  history::Writer history({d.dir + "/history.db", d.config.HistoryDays, d.config.HistoryRows,
                           kHistoryBatch, [&notes](const base::Sentence& n) { notes(n); },
                           d.config.HistoryMegabytes << 20, board ? *board : std::string()});
  // The window's questions to the history, on a connection and a thread of their own.
  history::Browser browser(d.dir + "/history.db");
  ui::Bridge bridge(d.config.Appearance);
  audio::Player player([&bridge](const std::string& problem) { bridge.SoundProblem(problem); });
  PlayerAdapter playerAdapter(player);
  monitor::StoreSaver saver(d.store);
  monitor::Controller::Options co;
  co.Config = d.config;
  co.State = d.state;
  co.UserAgent = userAgent();
  co.Log = [](const std::string& line) { logLine(line); };
  co.History = &history;
  auto ctl = monitor::Controller::New(std::move(co), saver, bridge, playerAdapter);
  ui::Desktop desktop(app, bridge, *ctl, browser, std::string(kVersion), d.dir);
  history.OnWritten([&desktop] { desktop.historyWritten(); });
  for (const auto& w : d.warnings) ctl->Note(w.shown);
  notes.attach(ctl.get());
  ctl->Start();
  desktop.ShowAtStart(d.options.tray);
  // Installed last, just before the loop: libraries that the window and the tray bring up may
  // install handlers of their own while they start.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);  // the terminal that started it closed
  }
  QSocketNotifier quitOnSignal(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&quitOnSignal, &QSocketNotifier::activated, &app, [] {
    char b[16];
    while (::read(signalPipe[0], b, sizeof b) > 0) {
    }
    // exit, not quit: quit asks the windows first, and the main window refuses when it keeps to
    // the tray. Queued, so that a signal that comes before the event loop runs still ends it.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });

  if (d.instance)
    showWhenAsked(*d.instance, [&desktop] {
      if (desktop.window().isMinimized()) desktop.window().showNormal();
      desktop.Show();
    });
  // Memory freed after a burst of alerts goes back to the system within half a minute.
  QTimer giveBack;
  giveBack.callOnTimeout(&giveBackFreeMemory);
  giveBack.start(std::chrono::seconds(30));
  if (d.running) d.running(desktop);
  app.exec();
  history.OnWritten({});  // the window goes before the history
  if (d.instance) showWhenAsked(*d.instance, {});  // closing: a later start is told so, not shown a window
  desktop.closeSettings();  // a "Save and connect" under way finishes before the controller closes
  ctl->Close();
  notes.attach(nullptr);
  player.Close();
  return 0;
}

}  // namespace program

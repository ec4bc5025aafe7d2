// The program as a desktop runs it: the real binary, a real board, and (under with-desktop.sh) a
// tray host and a notification service.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "sim.h"
#include "support/eventually.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace {

void configure(const testsupport::TempDir& dir, const std::string& board) {
  config::Config c = config::Defaults();
  c.Boards = {{board, "demo-token", ""}};
  ASSERT_TRUE(config::Store(dir.path()).SaveConfig(c));
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Once the monitor has asked to resume, board-sim has answered with the catch-up too, so an alert
// added from now on arrives live.
bool waitLive(const boardsim::Server& sim) {
  return testsupport::eventually([&] {
    auto seen = sim.seen();
    return !seen.empty() && !seen.back().resumes.empty();
  });
}

// The notification that carries `text`, once the recorder has it.
std::string notified(const std::string& text) {
  std::string found;
  testsupport::eventually([&] {
    for (const auto& l : lines(std::getenv("NOTIFICATIONS")))
      if (l.find(text) != std::string::npos) found = l;
    return !found.empty();
  });
  return found;
}

}  // namespace

// SIGTERM (a log-out, kill) and SIGHUP (the terminal that started it closed) quit as the tray's Quit
// does: the place saved, the board told, status 0.
TEST(Desktop, SignalsQuitAsTheTraysQuitDoesAndSaveThePlace) {
  ASSERT_TRUE(std::getenv("NOTIFICATIONS") && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    boardsim::Options so;
    so.preload = 4;
    boardsim::Server sim(so);
    testsupport::TempDir dir;
    configure(dir, sim.address());
    pid_t pid = fork();
    if (pid == 0) {
      execl(SORVANTA_BINARY, SORVANTA_BINARY, "-config", dir.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_TRUE(waitLive(sim));
    std::string text = "just before the end (" + std::string(strsignal(sig)) + ")";
    std::string id = sim.addAlert("notice", text);
    // Its notification shows the monitor took it; saving it is left to the quit.
    EXPECT_FALSE(notified(text).empty());
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(st), 0);
    auto place = config::Store(dir.path()).LoadState();
    ASSERT_EQ(place.state.Boards.size(), 1u);
    EXPECT_EQ(place.state.Boards[0].LastID, id);
    EXPECT_EQ(place.state.Feed.size(), 5u);
    EXPECT_EQ(sim.seen().back().closes.at(0).second, "monitor closing");
  }
}

TEST(Desktop, TrayStartAndNotifications) {
  ASSERT_TRUE(std::getenv("NOTIFICATIONS") && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  boardsim::Server sim({});
  testsupport::TempDir dir;
  configure(dir, sim.address());
  testsupport::Spawned monitor({SORVANTA_BINARY, "-config", dir.path(), "-tray"});
  // Connected means start-up, where the window would have been shown, is over.
  ASSERT_TRUE(waitLive(sim));
  auto visible = testsupport::run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Sorvanta Monitor$"});
  EXPECT_TRUE(visible.out.empty()) << "started in the tray, the window stays closed";
  sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  std::string found = notified("New user: Dara Ellis");
  ASSERT_FALSE(found.empty()) << "no notification";
  EXPECT_NE(found.find(R"("app": "Sorvanta Monitor")"), std::string::npos) << found;
  EXPECT_NE(found.find(R"("summary": "New user")"), std::string::npos) << found;
  EXPECT_NE(found.find(R"x("body": "New user: Dara Ellis (dara)")x"), std::string::npos) << found;
  EXPECT_NE(found.find("sorvanta-monitor.png"), std::string::npos) << "the application dot as its icon";
  // The recorder reads body markup, as most servers do: the board's tags arrive as text.
  sim.addAlert("notice", R"(<img src="/dev/zero"> & <a href="http://elsewhere">more</a>)");
  found = notified("/dev/zero");
  EXPECT_NE(found.find(R"x("body": "&lt;img src=\"/dev/zero\"&gt; &amp; &lt;a href=\"http://elsewhere\"&gt;more&lt;/a&gt;")x"),
            std::string::npos)
      << found;
  monitor.kill(SIGTERM);
}

namespace {

// Asks the fake login and network managers (fake_system.py) to say something on the system bus.
void tellSystem(const std::string& method, const std::string& arg) {
  auto r = testsupport::run({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.sorvanta.Test",
                             "/org/sorvanta/Test", "org.sorvanta.Test." + method, arg});
  ASSERT_EQ(r.status, 0) << r.out;
}

// How many of the fake login manager's sleep locks are held.
int sleepLocks() {
  auto r = testsupport::run({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.sorvanta.Test",
                             "/org/sorvanta/Test", "org.sorvanta.Test.Locks"});
  auto at = r.out.find("uint32 ");
  return r.status == 0 && at != std::string::npos ? std::atoi(r.out.c_str() + at + 7) : -1;
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The login manager's sleep and wake, and NetworkManager's return, on a private system bus
// (with-system-bus.sh). Neither the lost limit nor a retry delay would bring the link back within
// this test's waits: only the signals can.
TEST(SystemBus, SleepWakeAndTheNetworksReturn) {
  ASSERT_TRUE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) << "run through with-system-bus.sh";
  boardsim::Server sim({});
  testsupport::TempDir dir;
  configure(dir, sim.address());
  testsupport::Spawned monitor({SORVANTA_BINARY, "-config", dir.path(), "-tray"});
  ASSERT_TRUE(waitLive(sim));
  // A delay lock held, so that the sleep waits for the close; let go once it is done.
  ASSERT_TRUE(testsupport::eventually([] { return sleepLocks() == 1; })) << sleepLocks();

  // A wake with no sleep announced before it is no news: the healthy connection stays.
  tellSystem("Sleep", "boolean:false");
  std::this_thread::sleep_for(1s);  // room for a close, which must not come
  EXPECT_EQ(sim.connections(), 1);
  EXPECT_TRUE(sim.seen().at(0).closes.empty());

  tellSystem("Sleep", "boolean:true");
  ASSERT_TRUE(testsupport::eventually([&] { return !sim.seen().at(0).closes.empty(); }));
  EXPECT_EQ(sim.seen().at(0).closes.at(0), std::make_pair(1000, std::string("monitor closing")));
  ASSERT_TRUE(testsupport::eventually([] { return sleepLocks() == 0; }));
  auto woke = std::chrono::steady_clock::now();
  tellSystem("Sleep", "boolean:false");
  ASSERT_TRUE(testsupport::eventually([&] { return sim.connections() == 2 && !sim.seen().back().resumes.empty(); }));
  std::cout << "wake to connected: " << msSince(woke) << " ms\n";
  EXPECT_TRUE(testsupport::eventually([] { return sleepLocks() == 1; })) << "taken again for the next sleep";

  // A refusal that waits five minutes before the next try, then the network comes back.
  sim.update([](auto& o) {
    o.refuseStatus = 403;
    o.refuseBody = R"({"error":"sysop_only","message":"x"})";
  });
  sim.dropAll();
  ASSERT_TRUE(testsupport::eventually([&] { return sim.connections() == 3; }));
  sim.update([](auto& o) { o.refuseStatus = 0; });
  tellSystem("Network", "uint32:20");
  auto back = std::chrono::steady_clock::now();
  tellSystem("Network", "uint32:70");
  ASSERT_TRUE(testsupport::eventually([&] { return sim.connections() == 4 && !sim.seen().back().resumes.empty(); }));
  std::cout << "network to connected: " << msSince(back) << " ms\n";

  // A sleep given up at once (the login manager says so with the wake): the lock stays held.
  tellSystem("Sleep", "boolean:true");
  tellSystem("Sleep", "boolean:false");
  std::this_thread::sleep_for(2s);  // past the moment the lock would have been let go
  EXPECT_EQ(sleepLocks(), 1);
  EXPECT_TRUE(testsupport::eventually([&] { return sim.connections() == 5 && !sim.seen().back().resumes.empty(); }));
  monitor.kill(SIGTERM);
}

namespace {

bool windowShown() {
  return !testsupport::run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Sorvanta Monitor$"}).out.empty();
}

// What a second start must leave as it was: the names in the directory, the log and the settings
// (the first monitor itself may save its place and its history meanwhile).
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& name : testsupport::listDir(dir)) out[name] = "";
  for (const auto& name : {"monitor.log", "config.json"}) out[name] = testsupport::readFile(dir + "/" + name);
  return out;
}

// No session bus at all: neither the variable nor the runtime directory's socket to fall back on.
const std::map<std::string, std::string> kNoBus = {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", "/nonexistent"}};

}  // namespace

// A second start on the same settings shows the first one's window and ends, whatever it finds in
// the directory and however the directory is spelled; another directory gets a monitor of its own.
TEST(Desktop, OneMonitorPerSettingsDirectory) {
  ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS") && !qEnvironmentVariableIsEmpty("DISPLAY"))
      << "run through with-desktop.sh";
  boardsim::Server sim({});
  testsupport::TempDir dir, other;
  configure(dir, sim.address());
  configure(other, sim.address());
  testsupport::Spawned first({SORVANTA_BINARY, "-config", dir.path(), "-tray"});
  ASSERT_TRUE(waitLive(sim));
  ASSERT_FALSE(windowShown());
  // A log from an earlier run and damaged settings: a monitor that started would rewrite the one
  // and move the other aside. Planted once the first has saved its place (it saves no more while
  // nothing comes).
  ASSERT_TRUE(testsupport::eventually([&] { return testsupport::exists(dir / "state.json"); }));
  testsupport::writeFile(dir / "monitor.log", "an earlier run\n");
  testsupport::writeFile(dir / "config.json", "{ damaged");
  auto before = contents(dir.path());

  // As the desktop menu starts it: standard output on /dev/null, so a monitor would keep its log.
  auto second = testsupport::run({SORVANTA_BINARY, "-config", dir.path()}, {}, /*stdoutToNull=*/true);
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(second.err.ends_with(" Another monitor is already running with these settings; its window is shown\n"))
      << second.err;
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
  EXPECT_TRUE(testsupport::eventually(windowShown)) << "the first one's window";
  for (const auto& spelling : {dir.path() + "/", dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1)}) {
    auto again = testsupport::run({SORVANTA_BINARY, "-config", spelling, "-tray"});
    EXPECT_EQ(again.status, 0) << spelling << ": " << again.err;
  }
  EXPECT_EQ(contents(dir.path()), before);
  EXPECT_EQ(sim.connections(), 1) << "no second connection";

  testsupport::Spawned another({SORVANTA_BINARY, "-config", other.path(), "-tray"});
  EXPECT_TRUE(testsupport::eventually([&] { return sim.connections() == 2 && !sim.seen().back().resumes.empty(); }));
  another.kill(SIGTERM);
  first.kill(SIGTERM);
}

// Without a session bus the lock file keeps the files to one monitor, and it holds against a
// monitor of a session that has a bus too.
TEST(Desktop, WithoutASessionBusTheLockFileKeepsTheSecondOut) {
  ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS") && !qEnvironmentVariableIsEmpty("DISPLAY"))
      << "run through with-desktop.sh";
  boardsim::Server sim({});
  testsupport::TempDir dir;
  configure(dir, sim.address());
  testsupport::Spawned first({"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=/nonexistent",
                              SORVANTA_BINARY, "-config", dir.path()});
  ASSERT_TRUE(waitLive(sim));
  for (bool bus : {false, true}) {
    SCOPED_TRACE(bus ? "with a session bus" : "without a session bus");
    auto second = testsupport::run({SORVANTA_BINARY, "-config", dir.path()}, bus ? decltype(kNoBus){} : kNoBus);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.ends_with(" Another monitor is already running with these settings\n")) << second.err;
  }
  EXPECT_EQ(sim.connections(), 1);
  first.kill(SIGTERM);
}

// Under with-desktop.sh --no-tray: the monitor starts in the tray where there is none yet (the
// panel comes after it at login), so its window shows; then a tray comes, the dot goes there and
// the window goes to it.
namespace {

struct LateTrayRig {
  boardsim::Server sim{{}};
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::Spawned> monitor;

  void start() {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        << "run through with-desktop.sh --no-tray";
    configure(dir, sim.address());
    monitor = std::make_unique<testsupport::Spawned>(std::vector<std::string>{SORVANTA_BINARY, "-config", dir.path(), "-tray"});
    ASSERT_TRUE(waitLive(sim));
    ASSERT_TRUE(testsupport::eventually(windowShown)) << "no tray yet: the window shows";
  }
};

// The X tree under trayer's panel: the icons it embedded.
std::string embedded() {
  std::istringstream tree(testsupport::run({"/usr/bin/xwininfo", "-root", "-tree"}).out);
  std::string out;
  size_t depth = std::string::npos;  // the panel's indentation, once found
  for (std::string l; std::getline(tree, l);) {
    size_t indent = l.find_first_not_of(' ');
    if (depth != std::string::npos && indent <= depth) break;
    if (depth != std::string::npos) out += l + "\n";
    if (depth == std::string::npos && l.find(R"(("panel" "trayer"))") != std::string::npos) depth = indent;
  }
  return out;
}

}  // namespace

TEST(LateTray, AnXEmbedTrayManagerThatComesAfterTheStart) {
  LateTrayRig rig;
  rig.start();
  ASSERT_EQ(embedded().find("Sorvanta Monitor"), std::string::npos);
  testsupport::Spawned trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "28", "--SetDockType", "true", "--transparent", "false"});
  EXPECT_TRUE(testsupport::eventually([] { return embedded().find("\"Sorvanta Monitor\"") != std::string::npos; }))
      << embedded();
  EXPECT_TRUE(testsupport::eventually([] { return !windowShown(); })) << "started with -tray: gone to the tray";
  rig.monitor->kill(SIGTERM);
}

// As KDE Plasma and GNOME's tray extensions show it: a StatusNotifierItem, read by the stand-in
// watcher (sni_watcher.py) as a host would, then activated and quit through its menu.
TEST(LateTray, AStatusNotifierWatcherThatComesAfterTheStart) {
  LateTrayRig rig;
  rig.start();
  testsupport::Spawned watcher({"/usr/bin/env", "PYENV_VERSION=system", "python3", SORVANTA_TESTS_UI "/sni_watcher.py"});
  ASSERT_EQ(watcher.readLine(), R"({"ready": true})");
  auto registered = nlohmann::json::parse(watcher.readLine(30'000), nullptr, false);
  ASSERT_TRUE(registered.contains("registered")) << registered;
  auto item = nlohmann::json::parse(watcher.readLine(30'000), nullptr, false);
  ASSERT_TRUE(item.contains("item")) << item;
  item = item["item"];
  std::cout << "the item as the watcher read it: " << item.dump() << "\n";
  EXPECT_EQ(item["Title"], "Sorvanta Monitor");
  EXPECT_EQ(item["ToolTip"]["title"], "Sorvanta Monitor");
  EXPECT_EQ(item["Status"], "Active");
  EXPECT_FALSE(item["IconPixmap"].empty()) << "the dot, drawn: there is no icon theme to name";
  auto menu = item["Menu"].get<std::vector<std::string>>();
  for (const auto* label : {"Show the monitor", "Mute sounds", "Mute for\u2026", "Settings\u2026", "Quit"})
    EXPECT_NE(std::find(menu.begin(), menu.end(), label), menu.end()) << label << " in " << item["Menu"];
  EXPECT_EQ(menu.back(), "Quit");
  EXPECT_TRUE(testsupport::eventually([] { return !windowShown(); })) << "started with -tray: gone to the tray";

  watcher.write("activate\n");
  EXPECT_TRUE(testsupport::eventually(windowShown)) << "activating the item shows the window";
  watcher.write("click Quit\n");
  ASSERT_TRUE(testsupport::eventually([&] { return !rig.sim.seen().back().closes.empty(); })) << "Quit quits";
  EXPECT_EQ(rig.sim.seen().back().closes.at(0).second, "monitor closing");
}

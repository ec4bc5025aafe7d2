// The program as a desktop runs it: the real binary, a real board, and (under with-desktop.sh) a
// tray host and a notification service.
#include <signal.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <thread>

#include "config/config.h"
#include "sim.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace {

void configure(const testsupport::TempDir& dir, const std::string& board) {
  config::Config c = config::Defaults();
  c.Board = board;
  c.Token = "demo-token";
  ASSERT_TRUE(config::Store(dir.path()).SaveConfig(c));
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(Desktop, SIGTERMQuitsAsTheTraysQuitDoesAndSavesThePlace) {
  boardsim::Options so;
  so.preload = 4;
  boardsim::Server sim(so);
  testsupport::TempDir dir;
  configure(dir, sim.address());
  std::map<std::string, std::string> env;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) env["QT_QPA_PLATFORM"] = "offscreen";
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execl(SORVANTA_BINARY, SORVANTA_BINARY, "-config", dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && sim.seen().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
  std::string id = sim.addAlert("notice", "just before the end");
  std::this_thread::sleep_for(300ms);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(st), 0);
  auto place = config::Store(dir.path()).LoadState();
  EXPECT_EQ(place.state.LastID, id);
  EXPECT_EQ(place.state.Feed.size(), 5u);
  EXPECT_EQ(sim.seen().back().closes.at(0).second, "monitor closing");
}

TEST(Desktop, TrayStartAndNotifications) {
  const char* recorded = std::getenv("NOTIFICATIONS");
  if (!recorded || qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs with-desktop.sh";
  boardsim::Server sim({});
  testsupport::TempDir dir;
  configure(dir, sim.address());
  testsupport::Spawned monitor({SORVANTA_BINARY, "-config", dir.path(), "-tray"});
  for (int i = 0; i < 100 && sim.seen().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(800ms);
  auto visible = testsupport::run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Sorvanta Monitor$"});
  EXPECT_TRUE(visible.out.empty()) << "started in the tray, the window stays closed";
  sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  std::string found;
  for (int i = 0; i < 100 && found.empty(); ++i) {
    for (const auto& l : lines(recorded))
      if (l.find("New user: Dara Ellis") != std::string::npos) found = l;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(found.empty()) << "no notification";
  EXPECT_NE(found.find(R"("app": "Sorvanta Monitor")"), std::string::npos) << found;
  EXPECT_NE(found.find(R"("summary": "New user")"), std::string::npos) << found;
  EXPECT_NE(found.find(R"x("body": "New user: Dara Ellis (dara)")x"), std::string::npos) << found;
  EXPECT_NE(found.find("sorvanta-monitor.png"), std::string::npos) << "the application dot as its icon";
  monitor.kill(SIGTERM);
}

// One monitor per settings directory, the part without a desktop: the bus name of a directory and
// the lock file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "program/program.h"
#include "support/tempdir.h"

using program::instanceName;
using program::SettingsLock;
using testsupport::TempDir;

TEST(Instance, NameIsTheSameForEverySpellingOfADirectory) {
  TempDir tmp;
  std::string home = tmp / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(symlink(home.c_str(), (tmp / "link").c_str()), 0);
  EXPECT_EQ(instanceName(home, home), "org.sorvanta.Monitor");
  EXPECT_EQ(instanceName(home + "/", home), "org.sorvanta.Monitor");
  EXPECT_EQ(instanceName(tmp / "link", home), "org.sorvanta.Monitor");
  EXPECT_EQ(instanceName(tmp / "home/../home/.", home), "org.sorvanta.Monitor");

  std::string other = instanceName(tmp / "other", home);
  // A bus name's elements may not start with a digit; the suffix is the path's, not the run's.
  EXPECT_TRUE(std::regex_match(other, std::regex(R"(org\.sorvanta\.Monitor\.d[0-9a-f]{16})"))) << other;
  EXPECT_EQ(instanceName(tmp / "other/", ""), other);
  EXPECT_NE(instanceName(tmp / "other2", home), other);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  EXPECT_EQ(instanceName("other", home), other) << "relative to where it was started";
  EXPECT_EQ(instanceName("link", home), "org.sorvanta.Monitor");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(Instance, LockKeepsASecondHolderOutUntilTheFirstEnds) {
  TempDir tmp;
  std::string dir = tmp / "new/settings";
  {
    auto first = SettingsLock::Take(dir);
    EXPECT_EQ(first.outcome(), SettingsLock::Held);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/monitor.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(SettingsLock::Take(dir).outcome(), SettingsLock::HeldElsewhere);
  }
  EXPECT_EQ(SettingsLock::Take(dir).outcome(), SettingsLock::Held) << "let go with its holder";
}

// Whatever is planted under the lock's name is never followed nor waited on; the monitor runs
// without a lock rather than not at all.
TEST(Instance, LockNeverGoesThroughWhatIsPlantedUnderItsName) {
  TempDir tmp;
  testsupport::writeFile(tmp / "victim", "keep");
  ASSERT_EQ(chmod((tmp / "victim").c_str(), 0644), 0);
  std::string a = tmp / "a", b = tmp / "b";
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  ASSERT_EQ(symlink((tmp / "victim").c_str(), (a + "/monitor.lock").c_str()), 0);
  ASSERT_EQ(mkfifo((b + "/monitor.lock").c_str(), 0600), 0);
  for (const auto& dir : {a, b}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(SettingsLock::Take(dir).outcome(), SettingsLock::NoLock);
  }
  EXPECT_EQ(testsupport::readFile(tmp / "victim"), "keep");
  struct stat st {};
  ASSERT_EQ(stat((tmp / "victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "its mode left alone";
}

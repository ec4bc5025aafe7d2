// The program as a sysop runs it: a real process, real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "support/eventually.h"
#include "support/tempdir.h"

using testsupport::run;
using testsupport::TempDir;

namespace {

const std::string kBin = SORVANTA_BINARY;
// regex_match wants the whole text to fit, and the dot does not match a newline, so callers hand
// over one line without its end.
const std::regex kLogLine(R"(sorvanta-monitor: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");

}  // namespace

TEST(Startup, VersionPrintsOnlyTheVersionAndTouchesNothing) {
  TempDir tmp;
  // -version wins over -check, and the directory named by -config is not made.
  auto r = run({kBin, "-config", tmp / "never", "-check", "-version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Sorvanta Monitor 0.1.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(testsupport::exists(tmp / "never"));
}

TEST(Startup, OptionErrorsAndHelp) {
  auto bad = run({kBin, "-bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("flag provided but not defined: -bogus\nUsage:")) << bad.err;
  auto help = run({kBin, "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage:"));
}

TEST(Startup, NoSettingsDirectoryIsFatal) {
  // Variables that are set but empty count as not set, so the message is the same as for missing
  // ones.
  auto r = run({kBin, "-check"}, {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no settings directory: neither $XDG_CONFIG_HOME nor $HOME is set (use -config DIR)\n"),
            std::string::npos)
      << r.err;
  // Only the final newline is cut off; a second line in the output would therefore fail the match.
  // With no output at all, size() - 1 wraps round, substr gives an empty string and the match
  // fails without a crash.
  EXPECT_TRUE(std::regex_match(r.err.substr(0, r.err.size() - 1), kLogLine)) << r.err;
}

TEST(Startup, ADamagedSettingsFileIsMovedAsideAndLogged) {
  TempDir tmp;
  testsupport::writeFile(tmp / "config.json", "{ broken");
  auto r = run({kBin, "-config", tmp.path(), "-check"});
  EXPECT_TRUE(testsupport::exists(tmp / "config.json.bad"));
  EXPECT_FALSE(testsupport::exists(tmp / "config.json"));
  // Only the first line is held to the log's form; what the check prints after it does not matter
  // here.
  std::string first = r.err.substr(0, r.err.find('\n'));
  EXPECT_TRUE(std::regex_match(first, kLogLine)) << r.err;
  EXPECT_NE(first.find(" " + (tmp / "config.json") + " could not be read ("), std::string::npos) << first;
  EXPECT_NE(first.find("it was moved to " + (tmp / "config.json.bad")), std::string::npos) << first;
  EXPECT_FALSE(testsupport::exists(tmp / "monitor.log")) << "output was visible, so no log file";
}

TEST(Startup, WithoutVisibleOutputTheLogGoesToTheSettingsDirectory) {
  TempDir tmp;
  std::string dir = tmp / "cfg";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // An array is sound JSON but not a settings object, so it is treated like a damaged file.
  testsupport::writeFile(dir + "/config.json", "[]");
  auto first = run({kBin, "-config", dir, "-check"}, {}, /*stdoutToNull=*/true);
  EXPECT_TRUE(first.err.empty()) << first.err;
  std::string log = testsupport::readFile(dir + "/monitor.log");
  EXPECT_NE(log.find("config.json could not be read"), std::string::npos) << log;
  struct stat st {};
  stat((dir + "/monitor.log").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The first run moved the bad file aside, so this one has nothing to complain of. The old
  // complaint would still be found if the log were appended to.
  run({kBin, "-config", dir, "-check"}, {}, true);
  log = testsupport::readFile(dir + "/monitor.log");
  EXPECT_EQ(log.find("could not be read"), std::string::npos) << "the log holds the latest run only: " << log;
  stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the directory holds the token: made owner-only";

  // Whatever is planted under the log's name, a link or a FIFO, is replaced, never written through.
  std::string victim = tmp / "victim";
  testsupport::writeFile(victim, "precious");
  ::chmod(victim.c_str(), 0644);
  for (int planted = 0; planted < 2; ++planted) {
    // symlink and mkfifo fail when the name is taken, so the log of the run before goes first.
    std::remove((dir + "/monitor.log").c_str());
    if (planted == 0)
      ASSERT_EQ(::symlink(victim.c_str(), (dir + "/monitor.log").c_str()), 0);
    else
      ASSERT_EQ(::mkfifo((dir + "/monitor.log").c_str(), 0600), 0);
    // A FIFO with no reader would block a plain open for writing, so a monitor that opened it that
    // way would hang here. Status 2 is what a check gives when nothing is set up.
    auto r = run({kBin, "-config", dir, "-check"}, {}, true);
    EXPECT_EQ(r.status, 2);
    // lstat looks at the name itself. stat would follow a link left in place to the victim, a
    // regular file, and the test would pass wrongly.
    lstat((dir + "/monitor.log").c_str(), &st);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << planted;
    EXPECT_NE(testsupport::readFile(dir + "/monitor.log").find("Not set up yet"), std::string::npos) << planted;
  }
  EXPECT_EQ(testsupport::readFile(victim), "precious");
  stat(victim.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A script that runs -check against a path finds the path as it was, whether the report goes to a
// pipe or a file: nothing made, no permission changed.
TEST(Startup, TheCheckLeavesTheSettingsPathAsItFoundIt) {
  for (bool present : {false, true}) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(present ? "an existing directory" : "a missing directory") +
                   (toFile ? ", to a file" : ", to a pipe"));
      TempDir tmp;
      std::string dir = tmp / "new/cfg";
      if (present) {
        ASSERT_EQ(::mkdir((tmp / "new").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // whatever the umask
        testsupport::writeFile(dir + "/config.json", "{}\n");
      }
      // The arguments after the script become $0, $1 and $2, so the paths need no quoting of their
      // own. exec puts the monitor in the shell's place, and the status is the monitor's.
      auto r = toFile ? run({"/bin/sh", "-c", "exec \"$0\" -config \"$1\" -check >\"$2\"", kBin, dir, tmp / "report"})
                      : run({kBin, "-config", dir, "-check"});
      EXPECT_EQ(r.status, 2);
      std::string report = toFile ? testsupport::readFile(tmp / "report") : r.out;
      EXPECT_NE(report.find("Not set up yet"), std::string::npos) << report;
      if (!present) {
        // The parent is looked for, not only cfg, so a half-made path is caught too.
        EXPECT_FALSE(testsupport::exists(tmp / "new"));
        continue;
      }
      // The exact list also rules out a log, a lock file or a settings file moved aside.
      EXPECT_EQ(testsupport::listDir(dir), std::vector<std::string>{"config.json"});
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
  }
}

TEST(Startup, ADesktopStartMakesTheSettingsDirectoryFirst) {
  // From a terminal nothing else would make it, and the history opens its file in it. The window
  // need not show: the directory is made before anything else happens.
  TempDir tmp;
  std::string dir = tmp / "new/cfg";
  // The offscreen platform lets Qt start without a display. monitor is declared after tmp, so it
  // is destroyed before the directory it works in.
  testsupport::Spawned monitor({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", kBin, "-config", dir});
  // The monitor goes on running, so there is no exit to wait for. The mode is read as soon as the
  // directory is seen: one made wider and narrowed afterwards could show up below.
  ASSERT_TRUE(testsupport::eventually([&] { return testsupport::exists(dir); }));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

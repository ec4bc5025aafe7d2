#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "config/config.h"
#include "support/language.h"
#include "support/tempdir.h"

using namespace config;
using testsupport::TempDir;

namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST(Store, AMissingDirectoryLoadsDefaultsAndTheFirstSaveCreatesIt) {
  TempDir tmp;
  Store store(tmp / "a/b/sorvanta-monitor");
  auto c = store.LoadConfig();
  EXPECT_EQ(c.config, Defaults());
  EXPECT_TRUE(c.warnings.empty());
  EXPECT_FALSE(c.error);
  auto s = store.LoadState();
  EXPECT_EQ(s.state, State{});
  EXPECT_TRUE(s.warnings.empty());
  EXPECT_FALSE(testsupport::exists(store.Dir)) << "loading creates nothing";

  Config cfg = Defaults();
  cfg.Token = "secret";
  ASSERT_TRUE(store.SaveConfig(cfg));
  EXPECT_EQ(modeOf(store.Dir), 0700u);
  EXPECT_EQ(modeOf(store.ConfigPath()), 0600u);
  EXPECT_EQ(store.LoadConfig().config, cfg);
  EXPECT_EQ(testsupport::listDir(store.Dir), std::vector<std::string>{"config.json"});
}

// A value that cannot be used is a warning naming the file, which stays where it is.
TEST(Store, AnUnusableValueIsAWarningAndTheFileStays) {
  TempDir tmp;
  Store store(tmp.path());
  testsupport::writeFile(tmp / "config.json", R"({"token":"t","muted":true,"muted_until":"soon"})");
  auto c = store.LoadConfig();
  EXPECT_FALSE(c.error);
  EXPECT_EQ(c.warnings, std::vector<base::Sentence>{store.ConfigPath() +
                                                 R"(: the end of the mute "soon" is not a time, so the sounds are on)"});
  EXPECT_EQ(c.config.Token, "t");
  EXPECT_FALSE(c.config.Muted);
  EXPECT_EQ(testsupport::listDir(store.Dir), std::vector<std::string>{"config.json"});
}

// In another language the feed gets the warning in it and the log the English, for bug reports;
// so does a file moved aside, whose reason wraps the system's.
TEST(Store, AWarningInTheSysopsLanguageKeepsItsEnglishForTheLog) {
  testsupport::InLanguage de("de");
  TempDir tmp;
  Store store(tmp.path());
  testsupport::writeFile(tmp / "config.json", R"({"quiet_hours":{"from":"late","to":"07:00"}})");
  auto c = store.LoadConfig();
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_EQ(c.warnings[0].shown, store.ConfigPath() +
                                     R"(: die Ruhezeit "late" bis "07:00" besteht nicht aus Uhrzeiten (HH:MM), daher gibt es keine)");
  EXPECT_EQ(c.warnings[0].english, store.ConfigPath() +
                                       R"(: the quiet hours "late" to "07:00" are not times of day (HH:MM), so there are none)");
  testsupport::writeFile(tmp / "state.json", "{");
  auto s = store.LoadState();
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_TRUE(s.warnings[0].shown.ends_with("; die Datei wurde nach " + (tmp / "state.json.bad") + " verschoben"))
      << s.warnings[0].shown;
  EXPECT_TRUE(s.warnings[0].english.ends_with("; it was moved to " + (tmp / "state.json.bad"))) << s.warnings[0];
}

TEST(Store, ADamagedFileIsMovedAsideWithTheSentence) {
  TempDir tmp;
  Store store(tmp.path());
  testsupport::writeFile(tmp / "config.json.bad", "older damage");
  for (std::string damaged : {std::string("not json"), std::string("{\"muted\": \"yes\"}"), std::string(""),
                              std::string("{\"board\": \"x\""), std::string("\xff\xfe{}", 4)}) {
    testsupport::writeFile(tmp / "config.json", damaged);
    auto c = store.LoadConfig();
    ASSERT_TRUE(c.error) << damaged;
    std::string p = tmp / "config.json";
    EXPECT_TRUE(c.error->text().starts_with(p + " could not be read (")) << c.error->text();
    EXPECT_TRUE(c.error->text().ends_with("); it was moved to " + p + ".bad")) << c.error->text();
    EXPECT_EQ(c.config, Defaults());
    EXPECT_FALSE(testsupport::exists(p));
    EXPECT_EQ(testsupport::readFile(p + ".bad"), damaged);
  }

  testsupport::writeFile(tmp / "state.json",
                         R"({"board":"b","last_id":"1-1","feed":[{"time":"nope","type":"x","text":""}]})");
  auto s = store.LoadState();
  EXPECT_EQ(s.state, State{});
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_TRUE(s.warnings[0].english.ends_with("it was moved to " + (tmp / "state.json.bad"))) << s.warnings[0].english;
}

TEST(Store, AnUnreadableFileIsReportedAndLeftInPlace) {
  TempDir tmp;
  Store store(tmp.path());
  ASSERT_EQ(mkdir((tmp / "config.json").c_str(), 0700), 0);
  auto c = store.LoadConfig();
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->text(), "read " + (tmp / "config.json") + ": Is a directory");
  EXPECT_EQ(c.config, Defaults());
  EXPECT_TRUE(testsupport::exists(tmp / "config.json"));
  EXPECT_FALSE(testsupport::exists(tmp / "config.json.bad"));

  ASSERT_EQ(mkdir((tmp / "state.json").c_str(), 0700), 0);
  auto s = store.LoadState();
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.state, State{});
}

// Files that cannot be the monitor's, planted or left by accident: each is moved aside as damaged,
// promptly (a FIFO would block a plain open for good), and nothing is read without bound.
TEST(Store, FilesThatAreNoSettingsFileGoTheDamagedWay) {
  TempDir tmp;
  Store store(tmp.path());
  struct Case {
    std::string name;
    std::function<void(const std::string&)> plant;
    std::string why;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
       "it is not a regular file"},
      {"a sparse gigabyte",
       [](const std::string& p) {
         testsupport::writeFile(p, "{}");
         ASSERT_EQ(::truncate(p.c_str(), 1ll << 30), 0);
       },
       "it is larger than 8 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string file : {"config.json", "state.json"}) {
      std::string p = tmp / file;
      c.plant(p);
      std::string why;
      if (file == "config.json") {
        auto loaded = store.LoadConfig();
        ASSERT_TRUE(loaded.error);
        EXPECT_EQ(loaded.config, Defaults());
        why = loaded.error->text();
      } else {
        auto loaded = store.LoadState();
        ASSERT_EQ(loaded.warnings.size(), 1u);
        why = loaded.warnings[0].english;
      }
      EXPECT_EQ(why, p + " could not be read (" + c.why + "); it was moved to " + p + ".bad");
      EXPECT_FALSE(testsupport::exists(p));
      ::unlink((p + ".bad").c_str());
    }
  }
}

// The reader's complaint never quotes what it read: a token with a raw line break in it stays out
// of every error, and so of the log, the feed and state.json.
TEST(Store, ADamagedFileNeverQuotesTheToken) {
  TempDir tmp;
  Store store(tmp.path());
  for (std::string token : {std::string("SECRET-TOKEN-\nrest"), std::string("SECRET-TOKEN-\x01\x02\x1b[2J"),
                            std::string("SECRET-TOKEN-\t\r")}) {
    testsupport::writeFile(tmp / "config.json", R"({"board":"https://bbs.example","token":")" + token + R"("})");
    auto loaded = store.LoadConfig();
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error->text().find("SECRET"), std::string::npos) << loaded.error->text();
  }
}

// The settings directory holds the token: one made wider by hand is made owner-only again.
TEST(Store, ASaveMakesTheDirectoryOwnerOnly) {
  TempDir tmp;
  Store store(tmp / "settings");
  ASSERT_EQ(::mkdir(store.Dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(store.Dir.c_str(), 0755), 0);
  ASSERT_TRUE(store.SaveConfig(Defaults()));
  EXPECT_EQ(modeOf(store.Dir), 0700u);
}

TEST(Store, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  TempDir tmp;
  Store store(tmp.path());
  Config old = Defaults();
  old.Board = "https://old.example";
  ASSERT_TRUE(store.SaveConfig(old));
  std::string before = testsupport::readFile(store.ConfigPath());

  // A file size limit makes the write fail even for root.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    Config big = Defaults();
    big.Board = std::string(1000, 'x');
    auto r = store.SaveConfig(big);
    _exit(!r && r.error().text().starts_with("write ") ? 0 : 1);
  }
  int st;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the save did not report the write failure";
  EXPECT_EQ(testsupport::readFile(store.ConfigPath()), before);
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"config.json"});

  Store under(tmp / "config.json/sub");
  auto r = under.SaveState(State{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("mkdir ")) << r.error().text();
}

TEST(Store, AKillAtAnyInstantLeavesTheOldOrTheNewFileWhole) {
  TempDir tmp;
  Store store(tmp.path());
  State a, b;
  a.Board = "https://a.example";
  a.LastID = "1-1";
  b.Board = "https://b.example";
  b.LastID = "2-2";
  for (int i = 0; i < 300; ++i)
    b.Feed.push_back({std::to_string(i) + "-0", base::now(), "web_visit", std::string(200, 'x'), "/x", false});
  ASSERT_TRUE(store.SaveState(a));
  std::mt19937 rng(42);
  for (int round = 0; round < 15; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) (void)store.SaveState(i % 2 ? a : b);
    }
    usleep(std::uniform_int_distribution<int>(1000, 30000)(rng));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    auto s = store.LoadState();
    ASSERT_TRUE(s.warnings.empty()) << s.warnings[0].english;
    EXPECT_TRUE(s.state == a || s.state == b) << "round " << round;
  }
}

/*
 * Runs Store against real files in temporary directories, covering what a load does with a bad
 * file and what a save leaves on disk. Loads have three outcomes short of success: an unusable
 * value gives a warning and the file stays, a damaged file is renamed to ".bad" and the defaults
 * are returned, and one that cannot be read is reported and left alone. LoadConfig reports the
 * last two in its error, LoadState among its warnings. Two tests fork a child that saves under a
 * size limit or until it is killed, and the parent then inspects the files. The Boards tests cover
 * the file layout, in which the first board sits at the top level and the others in a "boards"
 * list.
 */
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

// Only the permission bits are returned. The struct starts zeroed, so a path that cannot be
// examined gives 0, which matches no mode expected here.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST(Store, AMissingDirectoryLoadsDefaultsAndTheFirstSaveCreatesIt) {
  TempDir tmp;
  // Three levels are missing, so the first save has to create the parents as well.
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
  cfg.Boards[0].Token = "secret";
  // Saves return something that is true on success, the reverse of the decoders, which return an
  // error.
  ASSERT_TRUE(store.SaveConfig(cfg));
  EXPECT_EQ(modeOf(store.Dir), 0700u);
  EXPECT_EQ(modeOf(store.ConfigPath()), 0600u);
  EXPECT_EQ(store.LoadConfig().config, cfg);
  // Nothing but the settings file may be there: no temporary is left over, and saving the settings
  // does not create state.json.
  EXPECT_EQ(testsupport::listDir(store.Dir), std::vector<std::string>{"config.json"});
}

// A value that cannot be used is a warning naming the file, which stays where it is.
TEST(Store, AnUnusableValueIsAWarningAndTheFileStays) {
  TempDir tmp;
  Store store(tmp.path());
  // A token without a board address is kept, as the comparison of the boards below shows.
  testsupport::writeFile(tmp / "config.json", R"({"token":"t","muted":true,"muted_until":"soon"})");
  auto c = store.LoadConfig();
  EXPECT_FALSE(c.error);
  // The decoder's sentence knows nothing of files; the store puts the path in front of it.
  EXPECT_EQ(c.warnings, std::vector<base::Sentence>{store.ConfigPath() +
                                                 R"(: the end of the mute "soon" is not a time, so the sounds are on)"});
  EXPECT_EQ(c.config.Boards, (std::vector<BoardSettings>{{"", "t", ""}}));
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
  // One problem gives one sentence that carries both languages, not two warnings.
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_EQ(c.warnings[0].shown, store.ConfigPath() +
                                     R"(: die Ruhezeit "late" bis "07:00" besteht nicht aus Uhrzeiten (HH:MM), daher gibt es keine)");
  EXPECT_EQ(c.warnings[0].english, store.ConfigPath() +
                                       R"(: the quiet hours "late" to "07:00" are not times of day (HH:MM), so there are none)");
  // A lone brace is damage, so this load takes the other way, where the file is moved. Only the
  // end of the sentence is compared, since the reason in the middle is not fixed by this test.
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
  // A ".bad" file from earlier must not block the move. The new damage replaces it, and each round
  // of the loop replaces that of the round before.
  testsupport::writeFile(tmp / "config.json.bad", "older damage");
  // An empty file counts as damage and not as a fresh start; only a missing file gives the
  // defaults without an error. The last text is built with its length, four bytes that begin with
  // two invalid in UTF-8.
  for (std::string damaged : {std::string("not json"), std::string("{\"muted\": \"yes\"}"), std::string(""),
                              std::string("{\"board\": \"x\""), std::string("\xff\xfe{}", 4)}) {
    testsupport::writeFile(tmp / "config.json", damaged);
    auto c = store.LoadConfig();
    ASSERT_TRUE(c.error) << damaged;
    std::string p = tmp / "config.json";
    EXPECT_TRUE(c.error->text().starts_with(p + " could not be read (")) << c.error->text();
    EXPECT_TRUE(c.error->text().ends_with("); it was moved to " + p + ".bad")) << c.error->text();
    // A partly good file gives nothing: the board "x" in the unclosed text does not reach the
    // result.
    EXPECT_EQ(c.config, Defaults());
    EXPECT_FALSE(testsupport::exists(p));
    // The damaged bytes are kept exactly, so that the user can still mend the file by hand.
    EXPECT_EQ(testsupport::readFile(p + ".bad"), damaged);
  }

  // One bad row time condemns the whole state file, so its readable last_id is lost from memory
  // too and remains only in the moved file.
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
  // A directory in the file's place can be opened for reading but not read, and this holds for
  // root as well, whom permission bits would not stop.
  ASSERT_EQ(mkdir((tmp / "config.json").c_str(), 0700), 0);
  auto c = store.LoadConfig();
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->text(), "read " + (tmp / "config.json") + ": Is a directory");
  EXPECT_EQ(c.config, Defaults());
  // A file that could not be read is not known to be damaged, so it must not be renamed.
  EXPECT_TRUE(testsupport::exists(tmp / "config.json"));
  EXPECT_FALSE(testsupport::exists(tmp / "config.json.bad"));

  // The same obstacle for the state, which has no separate error and reports it as its one
  // warning.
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
    // Puts the obstacle at the given path; it runs once for each of the two files.
    std::function<void(const std::string&)> plant;
    // The reason expected between the parentheses of the sentence.
    std::string why;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
       "it is not a regular file"},
      {"a sparse gigabyte",
       [](const std::string& p) {
         testsupport::writeFile(p, "{}");
         // Truncating upwards gives a file of 1 GiB that takes almost no disk space. Its first two
         // bytes are valid JSON, so only a check of the size can turn it away.
         ASSERT_EQ(::truncate(p.c_str(), 1ll << 30), 0);
       },
       "it is larger than 8 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files must go the same way, though config.json reports it in the error and state.json
    // in a warning.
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
      // The whole sentence is compared, so a link must be reported and moved under its own path
      // and not under that of its target.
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
  // JSON forbids raw control characters in a string, so the parser stops in the middle of the
  // token, just where a message quoting its surroundings would give it away.
  for (std::string token : {std::string("SECRET-TOKEN-\nrest"), std::string("SECRET-TOKEN-\x01\x02\x1b[2J"),
                            std::string("SECRET-TOKEN-\t\r")}) {
    testsupport::writeFile(tmp / "config.json", R"({"board":"https://bbs.example","token":")" + token + R"("})");
    auto loaded = store.LoadConfig();
    ASSERT_TRUE(loaded.error);
    // Searching for the first part of the token also catches a complaint that quotes only a piece
    // of it from the start.
    EXPECT_EQ(loaded.error->text().find("SECRET"), std::string::npos) << loaded.error->text();
  }
}

// The settings directory holds the token: one made wider by hand is made owner-only again.
TEST(Store, ASaveMakesTheDirectoryOwnerOnly) {
  TempDir tmp;
  Store store(tmp / "settings");
  ASSERT_EQ(::mkdir(store.Dir.c_str(), 0755), 0);
  // The mode given to mkdir is narrowed by the umask; chmod sets 0755 whatever the umask is, so
  // the directory really is too wide before the save.
  ASSERT_EQ(::chmod(store.Dir.c_str(), 0755), 0);
  ASSERT_TRUE(store.SaveConfig(Defaults()));
  EXPECT_EQ(modeOf(store.Dir), 0700u);
}

TEST(Store, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  TempDir tmp;
  Store store(tmp.path());
  Config old = Defaults();
  old.Boards[0].Board = "https://old.example";
  ASSERT_TRUE(store.SaveConfig(old));
  // The bytes are taken before the failing save, so that the old file can be compared exactly
  // afterwards.
  std::string before = testsupport::readFile(store.ConfigPath());

  // A file size limit makes the write fail even for root.
  pid_t pid = fork();
  // Only the child gets the limit, so the parent can go on writing files. The child inherits its
  // own copy of the store, which names the same directory.
  if (pid == 0) {
    // Passing the size limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored, the write returns an error instead, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes are far fewer than the address of 1000 characters needs, so the write cannot
    // complete.
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    Config big = Defaults();
    big.Boards[0].Board = std::string(1000, 'x');
    auto r = store.SaveConfig(big);
    // The exit status carries the verdict: 0 when the save failed with a write error, 1 otherwise.
    // _exit skips the exit handlers and buffers inherited from the parent, so the child does not
    // flush test output a second time.
    _exit(!r && r.error().text().starts_with("write ") ? 0 : 1);
  }
  int st;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the save did not report the write failure";
  EXPECT_EQ(testsupport::readFile(store.ConfigPath()), before);
  // The failed save must also clear away whatever it had begun to write.
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"config.json"});

  // Here config.json is a regular file used as if it were a directory, so creating the path fails
  // before anything is written, and the error names that step.
  Store under(tmp / "config.json/sub");
  auto r = under.SaveState(State{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("mkdir ")) << r.error().text();
}

TEST(Store, AKillAtAnyInstantLeavesTheOldOrTheNewFileWhole) {
  TempDir tmp;
  Store store(tmp.path());
  // Two states that differ in every board field set here and greatly in size, so a mixture of both
  // cannot pass for either.
  State a, b;
  a.Boards = {{"https://a.example", "1-1", "", 0, {}}};
  b.Boards = {{"https://b.example", "2-2", "", 0, {}}};
  // 300 rows with 200 characters of text each make at least 60,000 bytes, which gives a kill a
  // fair chance of landing in the middle of a write.
  for (int i = 0; i < 300; ++i)
    b.Feed.push_back({std::to_string(i) + "-0", base::now(), "web_visit", std::string(200, 'x'), "/x", false});
  // A whole file exists before the first kill, so a load that finds nothing is a failure and not a
  // fresh start.
  ASSERT_TRUE(store.SaveState(a));
  // The fixed seed repeats the same delays on every run, though where in a save each kill lands
  // still depends on the machine.
  std::mt19937 rng(42);
  for (int round = 0; round < 15; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      // The loop has no end, so the child never returns into the test framework; only the kill
      // stops it. It starts with b and alternates, so each save replaces the other state.
      for (int i = 0;; ++i) (void)store.SaveState(i % 2 ? a : b);
    }
    // Between 1 and 30 ms, which spreads the kills over the first and later saves.
    usleep(std::uniform_int_distribution<int>(1000, 30000)(rng));
    kill(pid, SIGKILL);
    // Waiting for the child makes sure that nobody is still writing when the file is loaded.
    waitpid(pid, nullptr, 0);
    auto s = store.LoadState();
    // A torn file would be moved aside and give a warning. A vanished one would load as an empty
    // State without any, which the next check catches. This covers the death of the process, not a
    // loss of power.
    ASSERT_TRUE(s.warnings.empty()) << s.warnings[0].english;
    EXPECT_TRUE(s.state == a || s.state == b) << "round " << round;
  }
}

// Every file the monitor writes comes back byte for byte when loaded and saved again: a file
// from before the monitor followed several boards stays as it was, for no board, one or several.
TEST(Boards, FilesComeBackByteForByte) {
  // The five keys present in every settings file here, even when empty. The optional ones appear
  // only when they have something to say.
  const std::string noBoard = R"({
  "board": "",
  "token": "",
  "cues": {},
  "keep_in_tray": true,
  "muted": false
}
)";
  // keep_in_tray is false here and true by default, so a reader that ignored the key would show up
  // in the bytes.
  const std::string tokenOnly = R"({
  "board": "",
  "token": "smt_abc",
  "cues": {},
  "keep_in_tray": false,
  "muted": false
}
)";
  // One board with the optional keys in their fixed order. The cue has a tone but no "file", and
  // "history" has no "megabytes", because empty strings and the default size are not written.
  const std::string oneBoard = R"({
  "board": "https://bbs.example",
  "token": "smt_abc",
  "cues": {
    "web_visit": {
      "on": true,
      "tone": "pop",
      "notify": false
    }
  },
  "keep_in_tray": true,
  "muted": true,
  "muted_until": "2026-12-15T14:30:00+01:00",
  "quiet_hours": {
    "from": "23:00",
    "to": "07:00",
    "notify": true
  },
  "appearance": "dark",
  "history": {
    "days": 30,
    "rows": 5000
  }
}
)";
  // The accepted form of a pin: the prefix and 64 hex digits.
  const std::string pin = "sha256:" + std::string(64, 'a');
  // The first board's keys stand at the top level, as in a file with one board, and only the
  // others are listed. A name and a certificate are written just for the boards that have them.
  const std::string severalBoards = R"({
  "board": "https://main.example",
  "token": "t1",
  "name": "main",
  "certificate": ")" + pin + R"(",
  "boards": [
    {
      "board": "https://test.example",
      "token": "t2",
      "name": "test",
      "certificate": ")" + pin + R"("
    },
    {
      "board": "http://10.0.0.2:8080",
      "token": "t3"
    }
  ],
  "cues": {},
  "keep_in_tray": true,
  "muted": false
}
)";
  // The first board taken away in a hand-edited file: the others stay after an empty first.
  const std::string emptyFirst = R"({
  "board": "",
  "token": "",
  "boards": [
    {
      "board": "https://test.example",
      "token": "t2"
    }
  ],
  "cues": {},
  "keep_in_tray": true,
  "muted": false
}
)";
  // Even for no board the address and the last ID are written, as empty strings.
  const std::string noPlace = R"({
  "board": "",
  "last_id": ""
}
)";
  // The first row has an ID, a link and a "missed" mark; the monitor's own note has none of these,
  // and their keys are left out instead of being written empty or false.
  const std::string onePlace = R"({
  "board": "https://bbs.example",
  "last_id": "12-3",
  "board_name": "Harbour Light",
  "timeline": 1,
  "types": [
    {
      "type": "web_visit",
      "label": "Web visit",
      "hint": "Someone came."
    }
  ],
  "feed": [
    {
      "id": "12-3",
      "time": "2026-02-03T14:05:09.123456789+01:00",
      "type": "web_visit",
      "text": "Ann",
      "link": "/u/ann",
      "missed": true
    },
    {
      "time": "2026-02-03T14:05:10Z",
      "type": "monitor",
      "text": "Back in contact"
    }
  ]
}
)";
  // A row from a board in the list names that board by address. An empty last_id is still written,
  // while a missing board name and timeline leave no key.
  const std::string severalPlaces = R"({
  "board": "https://main.example",
  "last_id": "5-0",
  "feed": [
    {
      "id": "9-1",
      "time": "2026-02-03T14:05:09Z",
      "type": "web_visit",
      "text": "Ann",
      "board": "https://test.example"
    }
  ],
  "boards": [
    {
      "board": "https://test.example",
      "last_id": "9-1",
      "board_name": "Test board",
      "timeline": 2
    },
    {
      "board": "http://10.0.0.2:8080",
      "last_id": ""
    }
  ]
}
)";
  const std::string emptyFirstPlace = R"({
  "board": "",
  "last_id": "",
  "boards": [
    {
      "board": "https://test.example",
      "last_id": "9-1"
    }
  ]
}
)";
  // Texts as a board may send them: quotes, backslashes, control characters (a NUL too), other
  // scripts.
  const std::string trickyPlace = R"({
  "board": "https://bbs.example",
  "last_id": "12-3",
  "board_name": "Café \"Nord\" \\ 日本",
  "types": [
    {
      "type": "web_visit",
      "label": "Visit\tnow",
      "hint": "Line one\nline two\r\n\b\f\u0001\u001f)" "\x7f" R"(/"
    }
  ],
  "feed": [
    {
      "id": "12-3",
      "time": "2026-02-03T14:05:09Z",
      "type": "web_visit",
      "text": "Ann \"the \\ admin\" 😀 \u0000 end",
      "link": "/u/ann?x=\"1\""
    },
    {
      "time": "2026-02-03T14:05:10Z",
      "type": "monitor",
      "text": "Ελληνικά, עברית, 中文"
    }
  ]
}
)";
  // In memory every board is in the one list, one not set up as well.
  struct Case {
    const char* what;
    std::string config, state;
    // How many boards both loaded lists must hold, the first one included.
    size_t boards;
  };
  for (const auto& [what, config, state, boards] : std::vector<Case>{{"no board", noBoard, noPlace, 1},
                                                                    {"a token without an address", tokenOnly, noPlace, 1},
                                                                    {"one board", oneBoard, onePlace, 1},
                                                                    {"several boards", severalBoards, severalPlaces, 3},
                                                                    {"an empty first board", emptyFirst, emptyFirstPlace, 2},
                                                                    {"texts that need escapes", oneBoard, trickyPlace, 1}}) {
    // Each pair gets a directory of its own, so nothing from an earlier case can be read.
    TempDir tmp;
    Store store(tmp.path());
    testsupport::writeFile(tmp / "config.json", config);
    testsupport::writeFile(tmp / "state.json", state);
    auto c = store.LoadConfig();
    auto s = store.LoadState();
    ASSERT_FALSE(c.error) << what;
    // Warnings must stay empty as well: matching bytes would not reveal a needless complaint about
    // a good file.
    EXPECT_TRUE(c.warnings.empty()) << what;
    EXPECT_TRUE(s.warnings.empty()) << what;
    EXPECT_EQ(c.config.Boards.size(), boards) << what;
    EXPECT_EQ(s.state.Boards.size(), boards) << what;
    // The save overwrites the planted files with what was in memory, so the comparison that
    // follows covers the reader and the writer together.
    ASSERT_TRUE(store.SaveConfig(c.config));
    ASSERT_TRUE(store.SaveState(s.state));
    EXPECT_EQ(testsupport::readFile(tmp / "config.json"), config) << what;
    EXPECT_EQ(testsupport::readFile(tmp / "state.json"), state) << what;
  }

  // What a fresh start and a place never set write are the files of no board above.
  TempDir tmp;
  Store store(tmp.path());
  // Here nothing was loaded first, so the texts come from the defaults alone.
  ASSERT_TRUE(store.SaveConfig(Defaults()));
  ASSERT_TRUE(store.SaveState(State{}));
  EXPECT_EQ(testsupport::readFile(store.ConfigPath()), noBoard);
  EXPECT_EQ(testsupport::readFile(tmp / "state.json"), noPlace);
}

TEST(Boards, SeveralBoardsRoundTripInTheirOrder) {
  TempDir tmp;
  Store store(tmp.path());
  Config c = Defaults();
  // The order is neither alphabetical nor by token, so a writer that sorted the boards would be
  // caught.
  c.Boards = {{"https://main.example", "t1", ""}, {"https://test.example", "t2", "test"}, {"http://10.0.0.2:8080", "t3", ""}};
  ASSERT_TRUE(store.SaveConfig(c));
  std::string text = testsupport::readFile(store.ConfigPath());
  // The excerpt runs from the first board's token to the cues, which fixes where the list stands
  // and shows that the first board is not repeated in it.
  EXPECT_NE(text.find(R"(  "token": "t1",
  "boards": [
    {
      "board": "https://test.example",
      "token": "t2",
      "name": "test"
    },
    {
      "board": "http://10.0.0.2:8080",
      "token": "t3"
    }
  ],
  "cues")"), std::string::npos) << text;
  EXPECT_EQ(modeOf(store.ConfigPath()), 0600u) << "it holds every board's token";
  auto back = store.LoadConfig();
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(back.config, c);

  State s;
  // The third place has nothing but its address and must survive all the same, so that both files
  // list the same boards.
  s.Boards = {{"https://main.example", "5-0", "", 0, {}},
              {"https://test.example", "9-1", "Test board", 2, {{"web_visit", "Web visit", ""}}}, {"http://10.0.0.2:8080", "", "", 0, {}}};
  // The rows name their boards and stand in a different order from the boards; the feed keeps its
  // own order.
  s.Feed = {{"9-1", *base::parseRFC3339("2026-02-03T14:05:09Z"), "web_visit", "Ann", "", false, "https://test.example"},
            {"5-0", *base::parseRFC3339("2026-02-03T14:05:08Z"), "web_visit", "Bo", "", false, "https://main.example"}};
  ASSERT_TRUE(store.SaveState(s));
  auto place = store.LoadState();
  EXPECT_TRUE(place.warnings.empty());
  EXPECT_EQ(place.state, s);

  // Back to one board: the files are a one-board monitor's again.
  c.Boards.resize(1);
  ASSERT_TRUE(store.SaveConfig(c));
  // The key must be gone altogether, not left as an empty list. The search cannot trip over
  // "board", which lacks the "s".
  EXPECT_EQ(testsupport::readFile(store.ConfigPath()).find("boards"), std::string::npos);
}

// A board's trusted certificate goes with its entry: at the top for the first board, in "boards"
// for the others; one written by hand in capitals is taken, one that is no pin left out.
TEST(Boards, TrustedCertificatesGoWithTheirBoard) {
  TempDir tmp;
  Store store(tmp.path());
  // The two pins differ, so a certificate written to the wrong board would show. The second ends
  // in a letter, which the hand-written file below gives as a capital.
  const std::string a = "sha256:" + std::string(64, 'a'), b = "sha256:" + std::string(63, '0') + "f";
  Config c = Defaults();
  // The third board has no certificate, so its entry must be written without the key.
  c.Boards = {{"https://main.example", "t1", "", a}, {"https://test.example", "t2", "", b}, {"https://x.example", "t3", ""}};
  ASSERT_TRUE(store.SaveConfig(c));
  std::string text = testsupport::readFile(store.ConfigPath());
  EXPECT_NE(text.find(R"(  "token": "t1",
  "certificate": ")" + a + R"(",
  "boards": [
    {
      "board": "https://test.example",
      "token": "t2",
      "certificate": ")" + b + R"("
    },
    {
      "board": "https://x.example",
      "token": "t3"
    }
  ],)"), std::string::npos) << text;
  EXPECT_EQ(store.LoadConfig().config, c);

  const std::string p = store.ConfigPath() + ": ";
  // Three forms a person might type. Capitals are accepted in the digits only: the prefix
  // "SHA256:" is refused, the digit "F" is taken, and "g" is no hex digit.
  testsupport::writeFile(tmp / "config.json", R"({"board":"https://main.example","token":"t1","certificate":"SHA256:)" +
                                                  std::string(64, 'a') + R"(","boards":[
    {"board":"https://test.example","token":"t2","certificate":"sha256:)" + std::string(63, '0') + R"(F"},
    {"board":"https://x.example","token":"t3","certificate":"sha256:)" + std::string(64, 'g') + R"("}]})");
  auto loaded = store.LoadConfig();
  // A bad pin costs only the pin; the board stays in the list, now without a certificate of its
  // own.
  ASSERT_EQ(loaded.config.Boards.size(), 3u);
  EXPECT_EQ(loaded.config.Boards[0].Certificate, "");
  // The capital is stored in lower case, so the same pin compares equal however it was typed.
  EXPECT_EQ(loaded.config.Boards[1].Certificate, b);
  EXPECT_EQ(loaded.config.Boards[2].Certificate, "");
  // There is one warning for each refused pin, naming the board by its address, and none for the
  // pin that was merely rewritten.
  EXPECT_EQ(loaded.warnings,
            (std::vector<base::Sentence>{
                p + R"(the certificate trusted for "https://main.example" is not "sha256:" and 64 hex digits, so it is left out)",
                p + R"(the certificate trusted for "https://x.example" is not "sha256:" and 64 hex digits, so it is left out)"}));
}

// A board entry that cannot be read costs that board only: the others load, and the warning
// names the entry, never a token.
TEST(Boards, ADamagedEntryIsLeftOutWithAWarning) {
  TempDir tmp;
  Store store(tmp.path());
  // Seven entries, of which only the fourth is kept: a number, a wrong "board", a wrong "token", a
  // good one, the first board again in other letters and with a slash at the end, the fourth
  // again, and a null.
  testsupport::writeFile(tmp / "config.json", R"({"board":"https://main.example","token":"t1","boards":[
    5, {"board":1,"token":"secret-1"}, {"board":"https://b.example","token":["secret-2"]},
    {"board":"https://c.example","token":"t3","name":"c"}, {"board":"HTTPS://MAIN.example/","token":"t4"},
    {"board":"https://c.example","token":"t5"}, null]})");
  auto c = store.LoadConfig();
  ASSERT_FALSE(c.error) << c.error->text();
  // Addresses are compared without regard to the case of scheme and host or a final slash, and the
  // first mention wins: tokens t1 and t3 stay, t4 and t5 go with their duplicates.
  EXPECT_EQ(c.config.Boards,
            (std::vector<BoardSettings>{{"https://main.example", "t1", ""}, {"https://c.example", "t3", "c"}}));
  std::string p = store.ConfigPath() + ": ";
  // Entries are counted from 1 within the list, the bad ones included, so the null is board 7.
  // Unreadable entries are reported first and duplicates after them, although the null stands last
  // in the file.
  EXPECT_EQ(c.warnings, (std::vector<base::Sentence>{
                            p + "board 1 of \"boards\" could not be read (it is number, not an object), so it is left out",
                            p + "board 2 of \"boards\" could not be read (\"board\" is number, not text), so it is left out",
                            p + "board 3 of \"boards\" could not be read (\"token\" is array, not text), so it is left out",
                            p + "board 7 of \"boards\" could not be read (it is null, not an object), so it is left out",
                            p + "the board \"HTTPS://MAIN.example/\" is listed twice, so it is followed once",
                            p + "the board \"https://c.example\" is listed twice, so it is followed once",
                        }));
  // Entries 2 and 3 hold the secret tokens, one beside a bad address and one as the bad value
  // itself, so neither place may leak into a sentence.
  for (const auto& w : c.warnings) EXPECT_EQ(w.english.find("secret"), std::string::npos) << w;
  EXPECT_EQ(testsupport::listDir(store.Dir), std::vector<std::string>{"config.json"}) << "the file stays";

  // A "boards" of the wrong type is not a reason to reject the file, unlike a wrong type at the
  // top level: the first board still loads, and the object's own "board" is not taken for an
  // entry.
  testsupport::writeFile(tmp / "config.json", R"({"board":"https://main.example","token":"t1","boards":{"board":"x"}})");
  c = store.LoadConfig();
  EXPECT_EQ(c.config.Boards, (std::vector<BoardSettings>{{"https://main.example", "t1", ""}}));
  EXPECT_EQ(c.warnings, std::vector<base::Sentence>{p + "\"boards\" is object, not a list, so only the first board is followed"});

  // The same leniency for the state file: the entry with a number for its last_id is dropped, and
  // the first board keeps its place.
  testsupport::writeFile(tmp / "state.json", R"({"board":"https://main.example","last_id":"4-0","boards":[
    {"board":"https://c.example","last_id":7}, {"board":"https://d.example","last_id":"3-0"}]})");
  auto s = store.LoadState();
  ASSERT_EQ(s.state.Boards.size(), 2u);
  EXPECT_EQ(s.state.Boards[0].LastID, "4-0");
  // The good entry moves up to index 1, so places have to be matched to boards by address and not
  // by position.
  EXPECT_EQ(s.state.Boards[1].Board, "https://d.example");
  EXPECT_EQ(s.warnings, std::vector<base::Sentence>{
                            tmp / "state.json" +
                            ": board 1 of \"boards\" could not be read (\"last_id\" is number, not text), so it is left out"});
}

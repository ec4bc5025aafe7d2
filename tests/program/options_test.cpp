/*
 * Calls the option parser and the log prefix directly, with no process started. Rows of arguments
 * go to parseOptions, whose result carries the exit status, the texts to print and the options;
 * the last test fixes the time zone around its one call.
 */
#include <gtest/gtest.h>

#include "program/program.h"

using program::parseOptions;

// Parsing stops at the first argument that is not an option: with -tray stop -check, tray is set
// and check stays false. -config takes whatever comes next as its value, so -config -tray gives
// the directory "-tray" and leaves tray off.
TEST(Options, ParsedAsTheCommandLineRulesSay) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    bool tray, check, version;
  } cases[] = {
      {{}, "", false, false, false},
      {{"-config", "/d"}, "/d", false, false, false},
      {{"--config=/d", "-tray"}, "/d", true, false, false},
      {{"-config="}, "", false, false, false},
      {{"-check=true", "-tray=false"}, "", false, true, false},
      {{"-check=1", "--version=T"}, "", false, true, true},
      {{"-tray", "stop", "-check"}, "", true, false, false},
      {{"-tray", "--", "-check"}, "", true, false, false},
      {{"-tray", "-", "-check"}, "", true, false, false},
      {{"-config", "-tray"}, "-tray", false, false, false},
  };
  for (const auto& c : cases) {
    auto p = parseOptions(c.args);
    ASSERT_FALSE(p.exit) << p.err;
    EXPECT_EQ(p.options.config, c.config);
    EXPECT_EQ(p.options.tray, c.tray);
    EXPECT_EQ(p.options.check, c.check);
    EXPECT_EQ(p.options.version, c.version);
  }
}

TEST(Options, ErrorsEndWithTwoAndHelpWithZero) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-config"}, "flag needs an argument: -config"},
      {{"-tray=maybe"}, "invalid boolean value \"maybe\" for -tray"},
      {{"---tray"}, "bad flag syntax: ---tray"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    auto p = parseOptions(c.args);
    ASSERT_EQ(p.exit, 2);
    EXPECT_EQ(p.err, c.complaint + "\n" + program::usage());
    EXPECT_TRUE(p.out.empty());
  }
  for (const char* h : {"-h", "--help", "-help"}) {
    auto p = parseOptions({h});
    EXPECT_EQ(p.exit, 0);
    EXPECT_EQ(p.out, program::usage());
  }
  std::string u = program::usage();
  for (const char* opt : {"-config DIR", "-tray", "-check", "-version", "print the version and exit"})
    EXPECT_NE(u.find(opt), std::string::npos) << opt;
}

TEST(Log, LinePrefixHasLocalDateAndTime) {
  // The prefix is in local time, so the zone is pinned: 1770127509 is 14:05:09 UTC on 3 February
  // 2026. tzset makes the C library read TZ again.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(program::logPrefix(1770127509), "sorvanta-monitor: 2026/02/03 14:05:09 ");
  unsetenv("TZ");
  tzset();
}

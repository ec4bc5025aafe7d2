/*
 * Checks the settings and state codecs purely in memory: text is decoded over a prepared struct,
 * or a struct is encoded, and the result is compared as a whole. DecodeConfig and DecodeState
 * return an error when they fail, so ASSERT_FALSE around a call means that it succeeded. Bad input
 * comes in two grades: malformed JSON or a wrong type fails the decode, while a value of the right
 * type that cannot be used is replaced or dropped and a sentence is added to the optional warnings
 * list. Expected texts are compared byte for byte, so key order, indentation and left-out keys
 * count as part of the format.
 */
#include "config/config.h"

#include <gtest/gtest.h>

using namespace config;

// An entry in the config's own table wins even when everything in it is off or empty; without one
// the lookup falls through to the defaults, and a kind that nobody listed still gets a sound and a
// notification.
TEST(Config, CueFallsBackToTheDefaultTable) {
  Config c = Defaults();
  c.Cues["web_visit"] = cues::Setting{false, "", "", false};
  EXPECT_EQ(c.Cue("web_visit"), (cues::Setting{false, "", "", false}));
  EXPECT_EQ(c.Cue("terminal_connect"), cues::Default("terminal_connect"));
  EXPECT_EQ(c.Cue("unheard_of"), (cues::Setting{true, "blip", "", true}));
}

// Each copy is changed after the cloning, the clone through "x" and the original through "y", so a
// table shared in either direction would show.
TEST(Config, CloneOwnsItsCueTable) {
  Config a = Defaults();
  a.Cues["x"] = cues::Setting{true, "pop", "", true};
  Config b = a.Clone();
  b.Cues["x"].Tone = "blip";
  a.Cues["y"] = {};
  EXPECT_EQ(a.Cues["x"].Tone, "pop");
  EXPECT_EQ(b.Cues.count("y"), 0u);
}

TEST(ConfigFile, ByteExactLayout) {
  Config c = Defaults();
  c.Boards[0] = {"https://bbs.example", "smt_abc", ""};
  // An empty tone and file are left out of the entry, but "on" and "notify" are written even when
  // false.
  c.Cues["web_visit"] = cues::Setting{true, "", "", false};
  // Added second but expected first: entries are written in byte order of their keys, where the
  // capital "A" sorts before "w".
  c.Cues["Alpha"] = cues::Setting{true, "pop", "/s/a.wav", true};
  EXPECT_EQ(EncodeConfig(c), R"({
  "board": "https://bbs.example",
  "token": "smt_abc",
  "cues": {
    "Alpha": {
      "on": true,
      "tone": "pop",
      "file": "/s/a.wav",
      "notify": true
    },
    "web_visit": {
      "on": true,
      "notify": false
    }
  },
  "keep_in_tray": true,
  "muted": false
}
)");
  // An empty table is still written, as {} on one line, while "appearance" shows up only once it
  // is set.
  c.Cues.clear();
  c.Appearance = "dark";
  EXPECT_EQ(EncodeConfig(c), "{\n  \"board\": \"https://bbs.example\",\n  \"token\": \"smt_abc\",\n  \"cues\": {},\n"
                             "  \"keep_in_tray\": true,\n  \"muted\": false,\n  \"appearance\": \"dark\"\n}\n");
}

TEST(ConfigFile, ReadingLaysPresentKeysOverTheDefaults) {
  Config c = Defaults();
  ASSERT_FALSE(DecodeConfig("{}", c));
  EXPECT_EQ(c, Defaults());
  EXPECT_TRUE(c.KeepInTray);

  c = Defaults();
  // A null leaves the cue table empty and keep_in_tray at its default of true, and unknown keys
  // are passed over whatever they hold.
  ASSERT_FALSE(DecodeConfig(R"({"cues":null,"keep_in_tray":null,"muted":true,"extra":[1],
                                "cues2":1})", c));
  EXPECT_TRUE(c.Cues.empty());
  EXPECT_TRUE(c.KeepInTray);
  EXPECT_TRUE(c.Muted);

  c = Defaults();
  // Keys missing inside an entry read as false or empty, so naming only a tone leaves the cue
  // switched off.
  ASSERT_FALSE(DecodeConfig(R"({"cues":{"web_visit":{"tone":"pop"}}})", c));
  EXPECT_EQ(c.Cues.at("web_visit"), (cues::Setting{false, "pop", "", false})) << "an entry is taken whole";

  // The fields set here get values unlike the defaults, because back starts from Defaults(): a key
  // lost by either codec would otherwise go unnoticed in the comparison.
  Config round = Defaults();
  round.Boards[0].Board = "b";
  round.Cues["k"] = {true, "t", "f", true};
  round.Muted = true;
  round.MutedUntil = "2026-12-15T14:30:00+01:00";
  round.Appearance = "light";
  Config back = Defaults();
  std::string text = EncodeConfig(round);
  EXPECT_NE(text.find("  \"muted\": true,\n  \"muted_until\": \"2026-12-15T14:30:00+01:00\",\n"), std::string::npos)
      << "the end of a mute sits beside the mute";
  ASSERT_FALSE(DecodeConfig(text, back));
  EXPECT_EQ(back, round);

  round.Quiet = QuietHours{"23:00", "07:00", false};
  text = EncodeConfig(round);
  EXPECT_NE(text.find("  \"quiet_hours\": {\n    \"from\": \"23:00\",\n    \"to\": \"07:00\",\n    \"notify\": false\n  }"),
            std::string::npos) << text;
  back = Defaults();
  ASSERT_FALSE(DecodeConfig(text, back));
  EXPECT_EQ(back, round);
  c = Defaults();
  // Both times are strings, so the decode itself succeeds and only the quiet hours are dropped.
  // The warnings list may be omitted, as here.
  ASSERT_FALSE(DecodeConfig(R"({"quiet_hours":{"from":"25:00","to":"07:00"}})", c));
  EXPECT_FALSE(c.Quiet) << "times that are not times: no quiet hours";

  // The history's limits: written only when not the defaults, brought into bounds when read.
  EXPECT_EQ(EncodeConfig(Defaults()).find("history"), std::string::npos);
  // Changing one limit writes days and rows together, so rows appears with its default value.
  round.HistoryDays = 30;
  text = EncodeConfig(round);
  EXPECT_NE(text.find("  \"history\": {\n    \"days\": 30,\n    \"rows\": 1000000\n  }"), std::string::npos) << text;
  back = Defaults();
  ASSERT_FALSE(DecodeConfig(text, back));
  EXPECT_EQ(back, round);
  // The limits expected after clamping, and the number of warnings, one for each value moved. In
  // the first row 0 days becomes 1 and 5 rows become 1000, so two warnings. In the second,
  // 18446744073709551615 is 2^64 - 1: it must land on the upper bound of 10,000,000, where a wrap
  // to -1 in a signed 64-bit number would have ended at 1000.
  struct Limits {
    const char* json;
    int days;
    int64_t rows;
    int64_t megabytes;
    size_t warned;
  } limits[] = {
      {R"({"history":{"days":0,"rows":5}})", 1, 1000, 1024, 2},
      {R"({"history":{"days":99999999999,"rows":18446744073709551615}})", 3650, 10'000'000, 1024, 2},
      {R"({"history":{"rows":-1,"megabytes":1}})", 90, 1000, 16, 2},
      {R"({"history":{"days":7,"megabytes":200}})", 7, 1'000'000, 200, 0},
      {R"({"history":null})", 90, 1'000'000, 1024, 0},
  };
  for (const auto& l : limits) {
    // Starting afresh each time lets a limit that the text does not name show its default: 90
    // days, 1,000,000 rows, 1024 megabytes.
    c = Defaults();
    std::vector<base::Sentence> warnings;
    ASSERT_FALSE(DecodeConfig(l.json, c, &warnings)) << l.json;
    EXPECT_EQ(c.HistoryDays, l.days) << l.json;
    EXPECT_EQ(c.HistoryRows, l.rows) << l.json;
    EXPECT_EQ(c.HistoryMegabytes, l.megabytes) << l.json;
    EXPECT_EQ(warnings.size(), l.warned) << l.json;
  }
  std::vector<base::Sentence> warnings;
  c = Defaults();
  ASSERT_FALSE(DecodeConfig(R"({"history":{"days":-5}})", c, &warnings));
  // The sentence gives the rejected value, the allowed range and the value used instead.
  EXPECT_EQ(warnings, std::vector<base::Sentence>{
                          "the history's \"days\" of -5 is out of range (1 to 3650), so 1 is used"});
  // The size is written only when it is not the default: a file without it stays as it was.
  c = Defaults();
  c.HistoryDays = 30;
  EXPECT_NE(EncodeConfig(c).find(R"("history": {)"), std::string::npos);
  EXPECT_EQ(EncodeConfig(c).find("megabytes"), std::string::npos);
  // With a size other than the default the key must be written, or the reading below would come
  // back with 1024.
  c.HistoryMegabytes = 64;
  Config again = Defaults();
  ASSERT_FALSE(DecodeConfig(EncodeConfig(c), again));
  EXPECT_EQ(again, c);
}

// The chart's fold is written only when folded, so that a file that never folded it stays as it was.
TEST(Config, TheChartsFoldOnlyWhenFolded) {
  Config c = Defaults();
  // With the key absent, reading gives the default, which is unfolded.
  EXPECT_EQ(EncodeConfig(c).find("chart_folded"), std::string::npos);
  c.ChartFolded = true;
  std::string text = EncodeConfig(c);
  EXPECT_NE(text.find("  \"chart_folded\": true"), std::string::npos) << text;
  Config back = Defaults();
  ASSERT_FALSE(DecodeConfig(text, back));
  EXPECT_EQ(back, c);
}

// Values of the right type that cannot be used: each is left out with a sentence, the rest kept.
TEST(Config, UnusableValuesAreLeftOutWithAWarning) {
  // One MiB of digits shows that a warning quotes only the start of a long value: 37 characters
  // and an ellipsis of 3 bytes, 40 bytes in all.
  std::string huge(1 << 20, '1');
  // Each text also sets the board to "kept", to prove that the values around the bad one survive.
  // A NUL in a value is quoted as \x00 and does not cut the sentence short.
  struct Case {
    std::string json, warning;
  } cases[] = {
      {R"({"board":"kept","quiet_hours":{"from":"25:99","to":"07:00"}})",
       R"(the quiet hours "25:99" to "07:00" are not times of day (HH:MM), so there are none)"},
      {R"({"board":"kept","quiet_hours":{"from":")" + huge + R"(","to":"07:00"}})",
       R"(the quiet hours ")" + std::string(37, '1') + R"(…" to "07:00" are not times of day (HH:MM), so there are none)"},
      {R"({"board":"kept","quiet_hours":{"from":"23:00","to":"07:00\u0000"}})",
       R"(the quiet hours "23:00" to "07:00\x00" are not times of day (HH:MM), so there are none)"},
      // With an end that cannot be read, the mute would never end: the sounds stay on instead.
      {R"({"board":"kept","muted":true,"muted_until":"soon"})", R"(the end of the mute "soon" is not a time, so the sounds are on)"},
      {R"({"board":"kept","muted":true,"muted_until":"2026-13-45T99:00:00Z"})",
       R"(the end of the mute "2026-13-45T99:00:00Z" is not a time, so the sounds are on)"},
  };
  for (const auto& c : cases) {
    Config got = Defaults();
    std::vector<base::Sentence> warnings;
    ASSERT_FALSE(DecodeConfig(c.json, got, &warnings)) << c.warning;
    EXPECT_EQ(warnings, std::vector<base::Sentence>{c.warning});
    EXPECT_EQ(got.Boards, (std::vector<BoardSettings>{{"kept", "", ""}}));
    EXPECT_FALSE(got.Quiet);
    // Two of the texts say "muted":true; an unreadable end clears the mute together with its end
    // time.
    EXPECT_FALSE(got.Muted);
    EXPECT_EQ(got.MutedUntil, "");
  }
  Config fine = Defaults();
  std::vector<base::Sentence> none;
  // The same keys with usable values, as a counter-check that the warnings come from the values
  // and not from the keys.
  ASSERT_FALSE(DecodeConfig(R"({"muted":true,"muted_until":"2026-03-29T08:00:00+02:00","quiet_hours":{"from":"23:00","to":"07:00"}})",
                            fine, &none));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(fine.Muted && fine.Quiet);
}

// The start belongs to the quiet hours and the end does not: 23:00 holds, 07:00 no longer does. A
// start later than its end wraps past midnight, so 00:00 and 06:59 hold for the night. Equal times
// mean no quiet hours, not a whole day of them.
TEST(Config, QuietHoursHoldAcrossMidnight) {
  QuietHours night{"23:00", "07:00", true}, afternoon{"13:30", "14:00", true}, none{"08:00", "08:00", true};
  struct Case {
    const QuietHours& q;
    const char* at;
    bool holds;
  } cases[] = {
      {night, "22:59", false}, {night, "23:00", true}, {night, "00:00", true}, {night, "06:59", true},
      {night, "07:00", false}, {afternoon, "13:29", false}, {afternoon, "13:30", true}, {afternoon, "14:00", false},
      {none, "08:00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.q.Holds(*MinuteOfDay(c.at)), c.holds) << c.q.From << "-" << c.q.To << " " << c.at;
  // Hours need two digits, so "7:00" is refused, as is 24:00. The result is then empty and must be
  // tested before it is dereferenced.
  for (const char* bad : {"7:00", "24:00", "12:60", "12-00", "", "ab:cd"}) EXPECT_FALSE(MinuteOfDay(bad)) << bad;
}

// The decode must commit nothing until the whole text has proved good: the last two texts hold a
// readable board "x", but one is never closed and the other has a second value after it. A
// fraction such as 1.5 days is an error too, unlike a whole number out of range, which is clamped.
TEST(ConfigFile, WrongTypesAreErrorsAndChangeNothing) {
  for (const char* bad : {"", "nul", "[]", "\"x\"", R"({"board":1})", R"({"muted":"yes"})", R"({"cues":[]})",
                          R"({"cues":{"x":1}})", R"({"cues":{"x":{"on":"y"}}})", R"({"appearance":false})", R"({"muted_until":5})", R"({"quiet_hours":[]})", R"({"quiet_hours":{"notify":1}})",
                          R"({"history":[]})", R"({"history":{"days":1.5}})", R"({"history":{"rows":"all"}})",
                          "{\"board\":\"x\"", R"({"board":"x"} {})"}) {
    Config c = Defaults();
    c.Boards[0].Board = "kept";
    EXPECT_TRUE(DecodeConfig(bad, c)) << bad;
    EXPECT_EQ(c.Boards, (std::vector<BoardSettings>{{"kept", "", ""}})) << bad;
  }
}

TEST(StateFile, RowsRoundTripToTheNanosecondWithTheirOffset) {
  State s;
  s.Boards = {{"https://bbs.example", "12-3", "Harbour Light", 0, {{"web_visit", "Web visit", "Someone came."}}}};
  // The offset is kept as given, not converted to UTC, and all nine decimals must survive.
  feed::Entry alert{"12-3", *base::parseRFC3339("2026-02-03T14:05:09.123456789+01:00"), "web_visit", "Ann", "/u/ann", true};
  feed::Entry note{"", *base::parseRFC3339("2026-02-03T14:05:10Z"), "monitor", "", "", false};
  s.Feed = {alert, note};
  std::string text = EncodeState(s);
  EXPECT_NE(text.find(R"("time": "2026-02-03T14:05:09.123456789+01:00")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("text": "")"), std::string::npos) << "empty text is still written";
  State back;
  ASSERT_FALSE(DecodeState(text, back));
  EXPECT_EQ(back, s);

  EXPECT_EQ(EncodeState(State{}), "{\n  \"board\": \"\",\n  \"last_id\": \"\"\n}\n");
}

// A note may carry what the computer gave (a path, a system's words) in broken UTF-8: the file
// holds U+FFFD in its place, and reads back.
TEST(StateFile, BrokenUTF8InARowIsWrittenAsTheReplacementCharacter) {
  // \xe9 is followed by "r" and \xc3 by "/", neither a continuation byte, so each broken byte
  // becomes one U+FFFD and the letters after them stay.
  State s;
  s.Feed = {{"", *base::parseRFC3339("2026-02-03T14:05:10Z"), "monitor", "/home/b\xe9r\xc3/x", "", false}};
  const std::string fixed = "/home/b\xef\xbf\xbdr\xef\xbf\xbd/x";
  std::string text = EncodeState(s);
  EXPECT_EQ(text, "{\n  \"board\": \"\",\n  \"last_id\": \"\",\n  \"feed\": [\n    {\n"
                  "      \"time\": \"2026-02-03T14:05:10Z\",\n      \"type\": \"monitor\",\n"
                  "      \"text\": \"" + fixed + "\"\n    }\n  ]\n}\n");
  State back;
  ASSERT_FALSE(DecodeState(text, back));
  EXPECT_EQ(back.Feed.at(0).Text, fixed);
}

// Rows are not salvaged one by one: the first text has a good board and last_id, yet the state
// passed in stays untouched.
TEST(StateFile, AMalformedRowTimeMakesTheWholeFileUnreadable) {
  State s;
  EXPECT_TRUE(DecodeState(R"({"board":"b","last_id":"1-1","feed":[{"time":"yesterday","type":"x","text":""}]})", s));
  EXPECT_TRUE(DecodeState(R"({"types":[{"type":1}]})", s));
  EXPECT_TRUE(DecodeState(R"({"feed":{}})", s));
  EXPECT_EQ(s, State{});
}

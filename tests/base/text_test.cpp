/*
 * Checks the text helpers, mostly by tables of input and wanted output: short durations, escaping
 * and cutting of outside text, UTF-8 checks and repair, and base64. The tests share no state. The
 * size checks count on the ellipsis taking three bytes in UTF-8.
 */
#include "base/text.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Compact, RoundsToWholeSecondsAndShowsUnitsFromTheLargest) {
  struct Case {
    std::chrono::nanoseconds d;
    // Halves round away from zero, so 500ms gives 1s and 499ms gives 0s. Hours are the largest
    // unit, so 100h does not become days, and smaller units stay even when zero.
    const char* want;
  } cases[] = {
      {0s, "0s"},          {15s, "15s"},       {14600ms, "15s"},      {14499ms, "14s"},
      {35s, "35s"},        {60s, "1m0s"},      {90s, "1m30s"},        {3600s, "1h0m0s"},
      {3723s, "1h2m3s"},   {500ms, "1s"},      {499ms, "0s"},         {-90s, "-1m30s"},
      {300s, "5m0s"},      {100h, "100h0m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::compact(c.d), c.want) << c.d.count();
}

TEST(Quote, EscapesWhatCouldHideOrActOnText) {
  struct Case {
    // U+0085 is valid UTF-8 but a control character, so it is escaped by its code point, while
    // 0xff belongs to no character and is escaped as a byte.
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"/a b", "\"/a b\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\r\nb\t", "\"a\\r\\nb\\t\""},
      {std::string("\x00\x1b", 2), "\"\\x00\\x1b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::quote(c.in), c.want);
}

// Outside text for a log or a terminal: escaped like quote, without the quotes, and cut.
TEST(Shown, EscapesAndCutsWithoutSplittingACharacter) {
  EXPECT_EQ(base::shown("say \"hi\" \\o/"), "say \"hi\" \\o/");
  EXPECT_EQ(base::shown("\x1b]0;title\x07\r\nforged"), "\\x1b]0;title\\a\\r\\nforged");
  // Four bytes would end inside the two-byte é, and here the whole character is kept.
  EXPECT_EQ(base::shown("caf\xc3\xa9 bar", 4), "caf\xc3\xa9\u2026");
  EXPECT_EQ(base::shown("abc", 3), "abc");
  // Without a limit given, 500 letters stay and the ellipsis comes on top; cut counts it within
  // the limit, so 8 leaves 5 letters.
  EXPECT_EQ(base::shown(std::string(10'000, 'x')).size(), 500u + 3);

  EXPECT_EQ(base::cut("short", 10), "short");
  EXPECT_EQ(base::cut("abcdefghij", 8), "abcde\u2026");
  // Room for 4 bytes before the ellipsis would split the first euro sign: the cut falls back to its start.
  EXPECT_EQ(base::cut("\xc3\xa9\xe2\x82\xac\xe2\x82\xac", 7), "\xc3\xa9\u2026");
  EXPECT_LE(base::cut(std::string(1 << 20, 'y'), 4096).size(), 4096u);
}

TEST(Text, TrimLowerAndUTF8Repair) {
  EXPECT_EQ(base::trim("  \t x y \r\n"), "x y");
  EXPECT_EQ(base::trim("   "), "");
  EXPECT_EQ(base::lower("HTTPS://Host"), "https://host");
  EXPECT_TRUE(base::validUTF8("caf\xc3\xa9"));
  EXPECT_FALSE(base::validUTF8("\xc3"));
  EXPECT_FALSE(base::validUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(base::validUTF8("\xc0\xaf"));      // overlong
  EXPECT_EQ(base::toValidUTF8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_EQ(base::format("%d-%s", 7, "x"), "7-x");
}

TEST(Text, Base64AsTheStandardGivesIt) {
  // RFC 4648's test vectors, and the WebSocket upgrade's accept key from RFC 6455's example.
  std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xb3\x7a\x4f\x2c\xc0\x62\x4f\x16\x90\xf6\x46\x06\xcf\x38\x59\x45\xb2\xbe\xc4\xea",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::base64(in), out) << in;
}

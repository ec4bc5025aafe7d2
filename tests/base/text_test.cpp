#include "base/text.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Compact, RoundsToWholeSecondsAndShowsUnitsFromTheLargest) {
  struct Case {
    std::chrono::nanoseconds d;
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

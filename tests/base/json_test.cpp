#include "base/json.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text.h"

namespace json = base::json;
using json::Json;

namespace {

// Drives the writer through a value as a file's encoder would, so that any value can be written
// both ways and the texts compared.
void write(json::FileWriter& w, const Json& j) {
  if (j.is_object()) {
    w.beginObject();
    for (const auto& [k, v] : j.items()) {
      w.key(k);
      write(w, v);
    }
    w.end();
  } else if (j.is_array()) {
    w.beginArray();
    for (const auto& v : j) write(w, v);
    w.end();
  } else if (j.is_string()) {
    w.text(j.get_ref<const std::string&>());
  } else if (j.is_boolean()) {
    w.boolean(j.get<bool>());
  } else {
    w.number(j.get<int64_t>());
  }
}

std::string written(const Json& j) {
  json::FileWriter w;
  write(w, j);
  return w.take();
}

}  // namespace

// Files written by the writer must stay byte for byte what the dumper wrote before it, whatever
// their shape.
TEST(FileWriter, LaysOutValuesAsTheDumperDoes) {
  for (const char* text : {R"({})", R"([])", R"("top")", R"(-1)",
                           R"({"a":{},"b":[],"c":[{}],"d":[[]],"e":{"f":{"g":[1,{"h":"i"}]}}})",
                           R"({"min":-9223372036854775808,"max":9223372036854775807,"zero":0,"t":true,"f":false})",
                           R"([[1,[2,[3]]],{"key \"quoted\"\n":"v"},"",true])",
                           R"({"board":"","last_id":"","feed":[{"time":"2026-02-03T14:05:09Z","type":"x","text":""}]})"}) {
    Json j = Json::parse(text);
    EXPECT_EQ(written(j), json::dumpFile(j)) << text;
  }
}

// Texts as the board or the computer may give them: escapes, control characters, other scripts,
// and broken UTF-8, where each piece the dumper's reader refuses becomes one U+FFFD.
TEST(FileWriter, WritesTextsAsTheDumperDoes) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {R"(say "hi" \ / ok)", R"("say \"hi\" \\ / ok")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x20\x7f", 5), "\"\\u0000\\u0001\\u001f \x7f\""},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\""},
      {"a\xff" "b", "\"a" + fffd + "b\""},
      {"\x80\xbf", "\"" + fffd + fffd + "\""},                           // continuations alone
      {"\xc0\xaf\xc1\x81", "\"" + fffd + fffd + fffd + fffd + "\""},     // overlong, two bytes
      {"\xe0\x80\xaf", "\"" + fffd + fffd + fffd + "\""},                // overlong, three bytes
      {"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},                // a surrogate
      {"\xf4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},     // past U+10FFFF
      {"\xf5\xf8\xfe", "\"" + fffd + fffd + fffd + "\""},
      {"\xe6\x97x", "\"" + fffd + "x\""},                                // cut short, then more
      {"\xc3\xc3\xa9", "\"" + fffd + "\xc3\xa9\""},                      // the spoiling byte starts anew
      {"\xf0\x9f\x98", "\"" + fffd + "\""},                              // cut short at the end
      {"ok\xe6", "\"ok" + fffd + "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(Json(c.in)), c.want + "\n") << base::quote(c.in);
    EXPECT_EQ(json::dumpFile(Json(c.in)), c.want + "\n") << base::quote(c.in);
  }
}

TEST(FileWriter, AgreesWithTheDumperOnAnyBytes) {
  // Mostly bytes that begin, continue, end or spoil a character, so that broken pieces of every
  // length come up.
  const unsigned char pool[] = {'a',  '"',  '\\', '\n', 0x00, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0,
                                0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff};
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> pick(0, sizeof pool - 1), length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string s(length(rng), ' ');
    for (auto& ch : s) ch = static_cast<char>(pool[pick(rng)]);
    ASSERT_EQ(written(Json(s)), json::dumpFile(Json(s))) << base::quote(s);
  }
}

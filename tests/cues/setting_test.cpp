/*
 * Checks the built-in setting for each of several cue keys, the fallback for unknown keys, and the
 * rule that decides when two settings make the same sound.
 */
#include "cues/setting.h"

#include <gtest/gtest.h>

using cues::Default;
using cues::Setting;

TEST(Default, TableAndFallback) {
  EXPECT_EQ(Default("terminal_connect"), (Setting{true, "ring", "", false}));
  EXPECT_EQ(Default("catch_up").Tone, "flurry");
  EXPECT_EQ(Default("terminal_drop"), (Setting{true, "busy", "", true}));
  // A key outside the table, even an empty one, still gets a sound and a notification.
  EXPECT_EQ(Default("brand_new_kind"), (Setting{true, "blip", "", true}));
  EXPECT_EQ(Default(""), (Setting{true, "blip", "", true}));
  for (const char* key : {"terminal_login", "terminal_logoff", "web_visit", "web_logout", "new_user", "file_upload",
                          "sysop_mail", "notice", "contact_lost", "contact_back"})
    EXPECT_TRUE(Default(key).Notify) << key;
}

TEST(SameSound, FileDecidesWhenEitherHasOne) {
  struct Case {
    Setting a, b;
    bool same;
  } cases[] = {
      {{true, "ring", "/s/a.wav", true}, {true, "ring", "", true}, false},
      {{true, "ring", "/s/a.wav", true}, {false, "blip", "/s/a.wav", false}, true},
      {{true, "", "/s/A.wav", true}, {true, "", "/s/a.wav", true}, false},
      {{true, "pop", "", true}, {false, "pop", "", false}, true},
      {{true, "pop", "", true}, {true, "blip", "", true}, false},
  };
  // The flags play no part, and a file outranks the tone: ring with a file differs from plain
  // ring. Both directions are checked because the comparison must be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.SameSound(c.b), c.same);
    EXPECT_EQ(c.b.SameSound(c.a), c.same);
  }
}

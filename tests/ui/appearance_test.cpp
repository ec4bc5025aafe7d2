// The appearance's choices as the settings window names them and as the settings file keeps them.
#include <gtest/gtest.h>

#include "ui/appearance.h"

TEST(Appearance, DarkIsNamedFollowTheDesktopAndKeptAsEmpty) {
  EXPECT_EQ(ui::appearanceLabel("Dark"), "Follow the desktop");
  EXPECT_EQ(ui::appearanceValue("Follow the desktop"), "");
  EXPECT_EQ(ui::appearanceValue("Dark"), "dark");
}

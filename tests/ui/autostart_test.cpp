// Starting at login: the entry is written, read back and removed in a settings folder of the
// test's own.
#include "ui/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/tempdir.h"

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Autostart, WrittenReadAndRemoved) {
  testsupport::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  std::string path = ui::autostartPath();
  EXPECT_EQ(path, dir / "autostart/org.sorvanta.monitor.desktop");
  EXPECT_FALSE(ui::startsAtLogin());

  ASSERT_TRUE(ui::setStartAtLogin(true, "/usr/bin/sorvanta-monitor"));
  EXPECT_TRUE(ui::startsAtLogin());
  EXPECT_NE(read(path).find("\nExec=/usr/bin/sorvanta-monitor -tray\n"), std::string::npos) << read(path);

  // A path with a space and a dollar sign stays one argument, and the dollar stays a dollar.
  ASSERT_TRUE(ui::setStartAtLogin(true, "/opt/My Apps/$x/sorvanta-monitor"));
  EXPECT_NE(read(path).find("\nExec=\"/opt/My Apps/\\\\$x/sorvanta-monitor\" -tray\n"), std::string::npos) << read(path);

  // Switched off in the desktop's own settings: not started at login, as the box then says.
  std::ofstream(path, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(ui::startsAtLogin());

  ASSERT_TRUE(ui::setStartAtLogin(false, ""));
  EXPECT_FALSE(ui::startsAtLogin());
  EXPECT_TRUE(ui::setStartAtLogin(false, "")) << "removing what is not there is no error";
  ::unsetenv("XDG_CONFIG_HOME");
}

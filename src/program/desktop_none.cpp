// The build without the desktop window: say so plainly rather than pretend to monitor.
#include "program/program.h"

namespace program {

// Without a desktop nothing runs long enough to share the settings.
Claim claimSettings(const std::string&) { return {}; }

int runDesktop(DesktopStart) {
  logLine("this build has no desktop window yet; use -check to test the board's address and token");
  return 1;
}

}  // namespace program

#pragma once
// The program entry: where output goes, the command line, the log, loading the two files, and the
// hand-over to the one-shot check or the desktop.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "config/config.h"

namespace ui {
class Desktop;
}

namespace program {

inline constexpr std::string_view kVersion = "0.1.0";
std::string userAgent();  // "sorvanta-monitor/" + version

struct Options {
  std::string config;
  bool tray = false;
  bool check = false;
  bool version = false;
};

// What parsing the command line decided: go on with the options, or end now with a status after
// printing out (to standard output) and err (to standard error).
struct Parsed {
  Options options;
  std::optional<int> exit;
  std::string out;
  std::string err;
};
Parsed parseOptions(const std::vector<std::string>& args);
std::string usage();

// Log lines: "sorvanta-monitor: YYYY/MM/DD HH:MM:SS message", each written whole to standard error.
void logLine(std::string_view message);
std::string logPrefix(std::time_t now);

// Platform piece: whether what is printed can be seen (a terminal, a pipe or a file on standard
// output), and moving standard output and error into monitor.log when it cannot.
bool outputVisible();
void keepLog(const std::string& dir);

// The one-shot check and its report; gives the exit status.
int runCheck(const config::Config& cfg);

// The desktop application; gives the exit status.
struct Desktop {
  Options options;
  std::string dir;
  config::Store store;
  config::Config config;
  config::State state;
  std::vector<std::string> warnings;
  // Called once the window is up, just before the event loop; the desktop benchmark measures there.
  std::function<void(ui::Desktop&)> running;
};
int runDesktop(Desktop d);

std::string checkReport(const std::string& board, const client::CheckResult& r);

int Main(int argc, char** argv);

}  // namespace program

#pragma once
// The program entry: where output goes, the command line, the log, loading the two files, and the
// hand-over to the one-shot check or the desktop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/check.h"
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

// One monitor per settings directory. The name on the session bus that the monitor of dir owns:
// org.sorvanta.Monitor for the usual directory, a suffix from a hash of the canonical path for any
// other.
std::string instanceName(const std::string& dir, const std::string& defaultDir);

// monitor.lock in the settings directory, flock'ed for as long as this object lives: where there
// is no session bus, or the other monitor runs in another session, the files are still never
// shared. NoLock when the file cannot be made (a
// read-only directory): the monitor runs all the same.
class SettingsLock {
 public:
  enum Outcome { Held, HeldElsewhere, NoLock };
  static SettingsLock Take(const std::string& dir);
  SettingsLock(SettingsLock&& o) noexcept;
  SettingsLock& operator=(SettingsLock&&) = delete;
  ~SettingsLock();
  Outcome outcome() const { return outcome_; }

 private:
  SettingsLock() = default;
  int fd_ = -1;
  Outcome outcome_ = NoLock;
};

// Before anything in dir is read or written (the log included): either this start claims the
// directory for as long as `held` lives, or another monitor has it and `exit` is the status to end
// with, the one line saying so already written. The desktop build asks the session bus (and the
// other monitor to show its window), then takes the lock; the build without a desktop runs no
// monitor and claims nothing.
class Instance;
struct Claim {
  std::optional<int> exit;
  std::shared_ptr<Instance> held;
};
Claim claimSettings(const std::string& dir);
// The desktop's: show runs on the main thread whenever a later start asks (and at once when one
// asked before the window was there).
void showWhenAsked(Instance& instance, std::function<void()> show);

// The one-shot check and its report; gives the exit status.
int runCheck(const config::Config& cfg);

// How the check goes about its boards: several at once, so that a board that never answers holds
// up only its own report, and a bounded number, so that two hundred boards are not two hundred
// connections.
struct CheckPlan {
  size_t atOnce = 16;
  client::Duration limit = std::chrono::seconds(30);  // of each board's whole check
  client::Duration dial{};                            // zero: the link's own limit
};
// Checks the boards as planned and gives each report to print, in the boards' order, as soon as it
// and those before it are done; gives the worst status.
int checkBoards(const std::vector<config::BoardSettings>& boards, const CheckPlan& plan,
                const std::function<void(const std::string&)>& print);

// What the desktop application starts with; runDesktop gives the exit status.
struct DesktopStart {
  Options options;
  std::string dir;
  config::Store store;
  config::Config config;
  config::State state;
  std::vector<base::Sentence> warnings;
  // Called once the window is up, just before the event loop; the desktop benchmark measures there.
  std::function<void(ui::Desktop&)> running;
  std::shared_ptr<Instance> instance;  // asked by a later start to show the window
};
int runDesktop(DesktopStart d);

std::string checkReport(const std::string& board, const client::CheckResult& r);

// Sets the allocator up for a long run with few threads; first thing in Main.
void keepMemorySmall();
// Returns the allocator's free pages to the system; the desktop calls it now and then.
void giveBackFreeMemory();

int Main(int argc, char** argv);

}  // namespace program

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "base/time.h"
#include "program/program.h"

namespace program {

std::string logPrefix(std::time_t now) {
  auto l = base::local(base::Instant{std::chrono::seconds(now)});
  return base::format("sorvanta-monitor: %04d/%02d/%02d %02d:%02d:%02d ", l.year, l.month, l.day, l.hour, l.minute,
                      l.second);
}

void logLine(std::string_view message) {
  static std::mutex mu;
  // A log file stays small whatever a board makes the monitor say; a terminal keeps everything.
  static constexpr off_t kMaxFile = 4 << 20;
  std::string line = logPrefix(std::time(nullptr));
  line.append(message);
  line += '\n';
  std::lock_guard lock(mu);
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size + static_cast<off_t>(line.size()) > kMaxFile) {
    static bool said = false;
    if (said) return;
    said = true;
    line = logPrefix(std::time(nullptr)) + "The log is full; nothing more is written to it until the monitor starts again\n";
  }
  (void)base::writeAll(STDERR_FILENO, line);  // nowhere to write: the line is lost, the program runs on
}

}  // namespace program

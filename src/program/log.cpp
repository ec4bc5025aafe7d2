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
  std::string line = logPrefix(std::time(nullptr));
  line.append(message);
  line += '\n';
  std::lock_guard lock(mu);
  (void)base::writeAll(STDERR_FILENO, line);  // nowhere to write: the line is lost, the program runs on
}

}  // namespace program

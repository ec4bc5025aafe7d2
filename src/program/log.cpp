#include <unistd.h>

#include <ctime>
#include <mutex>

#include "base/text.h"
#include "program/program.h"

namespace program {

std::string logPrefix(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return base::format("sorvanta-monitor: %04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void logLine(std::string_view message) {
  static std::mutex mu;
  std::string line = logPrefix(std::time(nullptr));
  line.append(message);
  line += '\n';
  std::lock_guard lock(mu);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;  // nowhere to write: the line is lost, the program runs on
    done += static_cast<size_t>(n);
  }
}

}  // namespace program

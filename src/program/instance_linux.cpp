// One monitor per settings directory, the part without a desktop: the session-bus name a
// directory's monitor owns, and the lock file that keeps a second one out where there is no bus.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/files.h"
#include "program/program.h"

namespace program {

namespace {

// The same directory under any spelling (relative, through a link, with a trailing slash) gives
// the same name; one that does not exist yet is taken as written, made absolute.
std::string canonical(const std::string& dir) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
  std::string s = ec ? dir : p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string instanceName(const std::string& dir, const std::string& defaultDir) {
  std::string path = canonical(dir);
  std::string name = "org.sorvanta.Monitor";
  if (!defaultDir.empty() && path == canonical(defaultDir)) return name;
  uint64_t h = 14695981039346656037ull;  // FNV-1a: stable across runs and builds, which std::hash is not
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".d%016llx", static_cast<unsigned long long>(h));
  return name + suffix;
}

SettingsLock::SettingsLock(SettingsLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), outcome_(o.outcome_) {}
SettingsLock::~SettingsLock() {
  if (fd_ >= 0) ::close(fd_);
}

SettingsLock SettingsLock::Take(const std::string& dir) {
  SettingsLock l;
  if (!base::makeDirs(dir, 0700)) return l;
  std::string path = dir + "/monitor.lock";
  // Never through a link and never blocking on a FIFO planted under its name; its contents are
  // never read or written, only its lock counts.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return l;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) l.outcome_ = HeldElsewhere;
    ::close(fd);
    return l;
  }
  ::fchmod(fd, 0600);
  l.fd_ = fd;
  l.outcome_ = Held;
  return l;
}

}  // namespace program

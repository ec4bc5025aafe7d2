// Where output goes on Linux. A program started from a terminal or with redirected streams
// prints there; one started from the desktop menu or at login has standard output on /dev/null
// (or nothing at all), and then keeps its log in the settings directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "program/program.h"

namespace program {

bool outputVisible() {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  struct stat null {};
  if (S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 && out.st_rdev == null.st_rdev) return false;
  return true;
}

void keepLog(const std::string& dir) {
  if (!base::makeDirs(dir, 0700)) return;
  std::string path = dir + "/monitor.log";
  // Never through a link, never blocking on a FIFO, and emptied only once it is known to be a
  // plain file: whatever was planted under the log's name is removed and a new file made.
  constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CREAT, 0600);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  ::fchmod(fd, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) ::close(fd);
}

}  // namespace program

/*
 * Thin wrappers over POSIX file calls; the first two hand a failure back to the caller, while
 * ownerOnly ignores it.
 */
#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base {

int writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

Status makeDirs(const std::string& dir, unsigned mode) {
  for (size_t i = 0; i <= dir.size();) {
    size_t slash = dir.find('/', i);
    if (slash == std::string::npos) slash = dir.size();
    // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one is skipped.
    std::string partial = dir.substr(0, slash);
    i = slash + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return fail(systemError("mkdir " + partial, errno));
  }
  // EEXIST also comes from a plain file, so the final path is checked.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(systemError("stat " + dir, errno));
  if (!S_ISDIR(st.st_mode)) return fail(systemError("mkdir " + dir, ENOTDIR));
  return {};
}

void ownerOnly(const std::string& dir) {
  // lstat does not follow a symlink, so a link is left alone; 0755 becomes 0700.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), st.st_mode & 0700);
}

}  // namespace base

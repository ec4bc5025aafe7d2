#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/files.h"
#include "base/text.h"
#include "config/config.h"

namespace config {

using base::Error;

namespace {

// Far above what the monitor writes (a settings file is under 10 KB, a place under 1 MB with the
// longest rows): a larger file is no file of the monitor's.
constexpr off_t kMaxFile = 8 << 20;

// Reads the whole file; ENOENT comes back as its errno so the caller can tell "missing" apart. A
// file that cannot be the monitor's (not a plain file, or too large) is read as nothing and said
// to be damaged, so it goes the way of any damaged file.
base::Result<std::string> readAll(const std::string& path, int& err, std::string& damaged) {
  err = 0;
  // Without blocking: a FIFO in a file's place must not hold start-up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return base::fail(base::systemError("open " + path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // unreadable, as before: reported and left
    ::close(fd);
    err = EISDIR;
    return base::fail(base::systemError("read " + path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    damaged = "it is not a regular file";
    return std::string();
  }
  if (st.st_size > kMaxFile) {
    ::close(fd);
    damaged = "it is larger than 8 MiB";
    return std::string();
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      return base::fail(base::systemError("read " + path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (static_cast<off_t>(data.size()) > kMaxFile) {  // it grew while being read
      ::close(fd);
      damaged = "it is larger than 8 MiB";
      return std::string();
    }
  }
  ::close(fd);
  return data;
}

std::string uniqueSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return base::format("%016llx", static_cast<unsigned long long>(rng()));
}

}  // namespace

std::string Store::path(std::string_view name) const {
  return (std::filesystem::path(Dir) / std::string(name)).string();
}

template <class T>
std::optional<Error> Store::load(std::string_view name, T& into, std::vector<base::Sentence>* warnings) const {
  std::string p = path(name);
  int err;
  std::string damaged;
  auto data = readAll(p, err, damaged);
  if (!data) {
    if (err == ENOENT) return std::nullopt;
    return data.error();
  }
  std::optional<Error> bad;
  if (!damaged.empty())
    bad = Error(damaged);
  else if constexpr (std::is_same_v<T, Config>)
    bad = DecodeConfig(*data, into, warnings);
  else
    bad = DecodeState(*data, into, warnings);
  if (!bad) return std::nullopt;
  std::string moved = p + ".bad";
  ::rename(p.c_str(), moved.c_str());  // when this fails the file stays and is read again next start
  return Error(base::say("%s could not be read (%s); it was moved to %s", p, *bad, moved));
}

LoadedConfig Store::LoadConfig() const {
  LoadedConfig out;
  out.config = Defaults();
  std::vector<base::Sentence> unusable;
  out.error = load("config.json", out.config, &unusable);
  if (!out.error)
    // TRANSLATORS: a settings file and what in it could not be used.
    for (const auto& w : unusable) out.warnings.push_back(base::say("%s: %s", ConfigPath(), w));
  return out;
}

LoadedState Store::LoadState() const {
  LoadedState out;
  std::vector<base::Sentence> unusable;
  if (auto e = load("state.json", out.state, &unusable)) {
    out.warnings.push_back(e->sentence());
    out.state = State{};
  } else {
    for (const auto& w : unusable) out.warnings.push_back(base::say("%s: %s", path("state.json"), w));
  }
  return out;
}

base::Status Store::SaveConfig(const Config& c) const { return save("config.json", EncodeConfig(c)); }
base::Status Store::SaveState(const State& s) const { return save("state.json", EncodeState(s)); }

base::Status Store::save(std::string_view name, const std::string& content) const {
  if (auto made = base::makeDirs(Dir, 0700); !made) return made;
  base::ownerOnly(Dir);  // it holds the token
  std::string target = path(name);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string tempName = ".";  // built in steps: g++ 12 -O3 misreads the one-line form (-Wrestrict)
    tempName.append(name).append(".").append(uniqueSuffix());
    temp = path(tempName);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return base::fail(base::systemError("open " + temp, errno));
  }
  if (fd < 0) return base::fail(base::systemError("open " + temp, EEXIST));
  auto failWith = [&](const char* op, int err) -> base::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return base::fail(base::systemError(std::string(op) + " " + temp, err));
  };
  if (::fchmod(fd, 0600) != 0) return failWith("chmod", errno);
  if (int err = base::writeAll(fd, content)) return failWith("write", err);
  if (::fsync(fd) != 0) return failWith("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return failWith("close", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return base::fail(base::systemError("rename " + temp + " " + target, err));
  }
  // Make the rename itself durable, so a power cut cannot bring back the old file.
  if (int dfd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace config

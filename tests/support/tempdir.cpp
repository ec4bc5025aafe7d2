/*
 * Test helpers over POSIX and std::filesystem calls: a scratch directory, whole-file reads and
 * writes, and child processes started with fork and execv. run collects both output streams until
 * they end, reaps the child and returns the result; Spawned keeps its child and two pipes open for
 * a conversation, holding output not yet handed out in buffered_. execv does no PATH search, so
 * argv[0] must be a path, and a program that cannot be started exits with 127.
 */
#include "support/tempdir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sorvanta-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Filesystem errors go into ec, since an exception leaving a destructor would end the program.
  // Each directory gets its permissions back before increment descends into it.
  std::error_code ec;
  // Tests may make parts read-only; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Sorted, because directory order is unspecified; a directory that cannot be opened gives an empty
// list.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool stdoutToNull,
        int timeoutSeconds) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC drops the child's original pipe ends at execv, while the dup2 copies on 1 and 2 stay
  // open. With stdoutToNull no write end of outPipe is left, so it ends at once and out stays
  // empty.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (stdoutToNull) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    // Set after the fork, so the test's own environment is untouched.
    for (const auto& [k, v] : env) {
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Ran r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are drained together: a child blocked on a full stderr pipe would never finish its
  // stdout if they were read in turn.
  while (open > 0) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // A child still running at the deadline is killed, giving status 128 + 9 = 137; output read so
    // far is kept.
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, and the cleanup below then skips this one.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

Spawned::Spawned(const std::vector<std::string>& argv) {
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

Spawned::~Spawned() {
  ::close(in_);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  ::close(out_);
}

// Looks in the buffer before the clock, so a line already read is returned even with no time left.
// One read may bring "a\nbc": "a" is returned and "bc" waits for its line end.
std::string Spawned::readLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

void Spawned::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Adds no line end; the text must carry its own.
void Spawned::write(const std::string& text) { (void)!::write(in_, text.data(), text.size()); }

}  // namespace testsupport

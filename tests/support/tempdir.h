#pragma once
// Shared fixtures: a temporary directory removed at the end of the test, file helpers, and
// running a program with its output captured.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
std::vector<std::string> listDir(const std::string& path);

struct Ran {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
// Runs argv[0] with the arguments; env entries are set (an empty value unsets). stdoutToNull
// starts the program with standard output on /dev/null, as a desktop launcher does.
Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        bool stdoutToNull = false, int timeoutSeconds = 60);

// A program left running (a board-sim, say): its standard input is a pipe the test can write
// commands to, its standard output a pipe read line by line. Killed and reaped on destruction.
class Spawned {
 public:
  explicit Spawned(const std::vector<std::string>& argv);
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  // The next line of its output, without the line end; empty after the timeout or at its end.
  std::string readLine(int timeoutMs = 10000);
  void write(const std::string& text);
  void kill(int signal);

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string buffered_;
};

}  // namespace testsupport

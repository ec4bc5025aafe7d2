#include "ui/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace ui {

namespace {

// The program as a desktop entry's Exec wants it: a path of plain characters as it is, any other
// in double quotes with the characters that are special there escaped, and the backslashes of
// those escapes doubled, since the value is itself a string with escapes.
std::string execArgument(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+'))
      plain = false;
  if (plain) return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string autostartPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/autostart/org.sorvanta.monitor.desktop";
}

bool startsAtLogin() {
  std::ifstream in(autostartPath());
  if (!in) return false;
  // An entry switched off by the desktop's own settings counts as none.
  for (std::string line; std::getline(in, line);)
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

base::Status setStartAtLogin(bool on, const std::string& program) {
  std::string path = autostartPath();
  if (!on) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::fail(base::systemError("remove " + path, errno));
    return {};
  }
  std::string dir = path.substr(0, path.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  ::mkdir(parent.c_str(), 0700);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return base::fail(base::systemError("create " + dir, errno));
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=Sorvanta Monitor\n"
           "Comment=Hear your bulletin-board system: callers, uploads, mail and notices as they happen\n"
        << "Exec=" << execArgument(program) << " -tray\n"
        << "Icon=sorvanta-monitor\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!out.flush()) return base::fail(base::systemError("write " + temp, errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return base::fail(base::systemError("rename " + temp + " " + path, err));
  }
  return {};
}

}  // namespace ui

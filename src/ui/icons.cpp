#include "ui/icons.h"

#include <QApplication>
#include <QStyle>
#include <map>
#include <memory>

namespace ui {

icon::Colour stateColour(client::State s) {
  switch (s) {
    case client::Connected: return {46, 184, 92, 255};
    case client::Connecting: return {232, 163, 23, 255};
    case client::Lost:
    case client::Stopped: return {217, 59, 59, 255};
    default: return {138, 138, 138, 255};
  }
}

const DotResource& dotResource(icon::Colour c, const std::string& name) {
  static std::map<icon::Colour, std::unique_ptr<DotResource>> cache;
  auto& slot = cache[c];
  if (!slot) {
    slot = std::make_unique<DotResource>();
    slot->name = name + ".png";
    slot->png = icon::Dot(c, 64);
    QPixmap pm;
    pm.loadFromData(reinterpret_cast<const uchar*>(slot->png.data()), static_cast<uint>(slot->png.size()), "PNG");
    slot->icon = QIcon(pm);
  }
  return *slot;
}

const DotResource& StateIcon(client::State s) {
  std::string name = "status-" + client::String(s);
  for (char& ch : name)
    if (ch == ' ') ch = '-';
  return dotResource(stateColour(s), name);
}

const DotResource& AppIcon() { return dotResource(kAppColour, "sorvanta-monitor"); }

QIcon typeIcon(const std::string& type) {
  struct Choice {
    const char* type;
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  static const Choice choices[] = {
      {"terminal_connect", "computer", QStyle::SP_ComputerIcon},
      {"terminal_login", "system-log-in", QStyle::SP_ArrowForward},
      {"terminal_logoff", "system-log-out", QStyle::SP_ArrowBack},
      {"terminal_drop", "process-stop", QStyle::SP_DialogCancelButton},
      {"web_visit", "go-home", QStyle::SP_DirHomeIcon},
      {"web_logout", "system-log-out", QStyle::SP_ArrowBack},
      {"new_user", "contact-new", QStyle::SP_FileDialogNewFolder},
      {"file_upload", "go-up", QStyle::SP_ArrowUp},
      {"sysop_mail", "mail-message-new", QStyle::SP_FileDialogDetailedView},
      {"notice", "dialog-information", QStyle::SP_MessageBoxInformation},
      {"monitor", "document-open-recent", QStyle::SP_BrowserReload},
  };
  static std::map<std::string, QIcon> cache;
  if (auto it = cache.find(type); it != cache.end()) return it->second;
  QIcon ic;
  bool known = false;
  for (const auto& c : choices) {
    if (type != c.type) continue;
    known = true;
    ic = QIcon::fromTheme(c.theme, QApplication::style()->standardIcon(c.fallback));
  }
  if (!known) ic = QIcon::fromTheme("dialog-question", QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  return cache[type] = ic;
}

}  // namespace ui

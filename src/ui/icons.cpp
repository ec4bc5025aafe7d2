/*
 * Turns connection states, alert kinds and button actions into icons along two paths. A state or
 * the application becomes a coloured dot, drawn as a PNG and kept for the rest of the run under
 * its colour. Alert kinds and buttons take the desktop theme's icon, with one of the program's SVG
 * drawings as the fallback. The caches are function-local statics that are read and filled without
 * a lock.
 */
#include "ui/icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <memory>

#include "feed/entry.h"

// The resources of a static library are registered by hand, once, outside any namespace.
static void loadIconResources() {
  static bool loaded = [] {
    Q_INIT_RESOURCE(icons);
    return true;
  }();
  (void)loaded;
}

namespace ui {

// NotSetUp, like any other state without a case of its own, takes the default grey.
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
  // For a new colour the map inserts an empty pointer, and slot refers to it, so filling slot
  // fills the cache. Nothing is erased, so the returned reference stays valid.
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
  // With hyphens for spaces, a state text "a b" ends as "status-a-b.png" once dotResource adds the
  // ending.
  for (char& ch : name)
    if (ch == ' ') ch = '-';
  return dotResource(stateColour(s), name);
}

const DotResource& AppIcon() { return dotResource(kAppColour, "sorvanta-monitor"); }

namespace {

// One of the program's own line drawings, in a tone that reads on light and dark alike.
QIcon ownIcon(const QString& name) {
  static std::map<QString, QIcon> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  // Must come before the open below: paths under ":/icons/" are not found until the resources are
  // registered.
  loadIconResources();
  QFile f(":/icons/" + name + ".svg");
  QByteArray svg = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  // Replaced in the text, before the renderer parses it. If the file did not open, the text is
  // empty and the pixmaps stay transparent.
  svg.replace("currentColor", "#6b7785");
  QSvgRenderer renderer(svg);
  QIcon icon;
  for (int size : {16, 22, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p);
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return cache[name] = icon;
}

// ownIcon runs as an argument, so the program's drawing is rendered and cached even when the theme
// has the icon.
QIcon themed(const char* theme, const QString& own) { return QIcon::fromTheme(theme, ownIcon(own)); }

}  // namespace

QIcon typeIcon(const std::string& type) {
  struct Choice {
    const char* type;
    const char* theme;
    const char* own;
  };
  static const Choice choices[] = {
      {"terminal_connect", "utilities-terminal", "terminal"},
      {"terminal_login", "system-log-in", "log-in"},
      {"terminal_logoff", "system-log-out", "log-out"},
      {"terminal_drop", "process-stop", "cancel"},
      {"web_visit", "go-home", "house"},
      {"web_logout", "system-log-out", "log-out"},
      {"new_user", "contact-new", "person"},
      {"file_upload", "document-send", "upload"},
      {"sysop_mail", "mail-message-new", "letter"},
      {"notice", "dialog-information", "bell"},
      {feed::kNoteType, "document-open-recent", "history"},  // the monitor's own notes
  };
  static std::map<std::string, QIcon> cache;
  if (auto it = cache.find(type); it != cache.end()) return it->second;
  QIcon ic;
  for (const auto& c : choices)
    if (type == c.type) ic = themed(c.theme, c.own);
  // Null here means that no row matched, since ownIcon adds its four pixmaps whatever the file
  // held.
  if (ic.isNull()) ic = themed("dialog-question", "question");  // a kind this monitor does not know
  return cache[type] = ic;
}

QIcon actionIcon(Action a) {
  switch (a) {
    case Action::Mute: return themed("audio-volume-muted", "speaker-muted");
    case Action::Unmute: return themed("audio-volume-high", "speaker");
    case Action::Settings: return themed("preferences-system", "gear");
    case Action::Play: return themed("media-playback-start", "play");
  }
  return {};
}

}  // namespace ui

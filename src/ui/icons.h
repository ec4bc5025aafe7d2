#pragma once
// Icons drawn by the program: the coloured dot of each connection state and of the application,
// each drawn once per colour; and an icon for every kind of alert.
#include <QIcon>
#include <QPixmap>
#include <string>

#include "client/client.h"
#include "icon/dot.h"

namespace ui {

icon::Colour stateColour(client::State s);
inline constexpr icon::Colour kAppColour{59, 130, 217, 255};

// A dot as a named in-memory resource: the PNG bytes and the name they were first made under.
struct DotResource {
  std::string name;  // ends in ".png"
  std::string png;
  QIcon icon;
};
// Cached by colour alone: Lost and Stopped share one, named after whichever came first. Only
// on the user-interface thread.
const DotResource& dotResource(icon::Colour c, const std::string& name);
const DotResource& StateIcon(client::State s);
const DotResource& AppIcon();

// The icon of an alert kind, from the icon theme where it has one, else a built-in one.
QIcon typeIcon(const std::string& type);

}  // namespace ui

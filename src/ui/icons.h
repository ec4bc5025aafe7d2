#pragma once
// Icons drawn by the program: the coloured dot of each connection state and of the application,
// each drawn once per colour; an icon for every kind of alert and every button, from the desktop's
// theme or the program's own set.
#include <QIcon>
#include <QPixmap>
#include <string>

#include "client/link.h"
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

// The icon of an alert kind, from the icon theme where it has one, else one of the program's own.
QIcon typeIcon(const std::string& type);
// The icons of the buttons, the same way: a button's icon says what pressing it does.
enum class Action { Mute, Unmute, Settings, Play };
QIcon actionIcon(Action a);

}  // namespace ui

#pragma once
// Starting at login: an entry in the desktop's autostart folder that starts the monitor in the
// tray. Whether the monitor starts at login is read from that entry every time, so the check box
// can never be out of step with it. (The platform piece: the XDG autostart folder.)
#include <string>

#include "base/error.h"

namespace ui {

// $XDG_CONFIG_HOME/autostart/org.sorvanta.monitor.desktop, else under ~/.config.
std::string autostartPath();
bool startsAtLogin();
// Writes the entry, starting `program` with -tray, or removes it.
base::Status setStartAtLogin(bool on, const std::string& program);

}  // namespace ui

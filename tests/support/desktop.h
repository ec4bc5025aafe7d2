#pragma once
// What the window's tests need of the desktop beyond its public face: its parts.
#include "ui/desktop.h"
#include "ui/trustdialog.h"
#include "ui/settings.h"

namespace ui {

struct DesktopProbe {
  static HistoryPane& pane(const Desktop& d) { return *d.pane_; }
  static DesktopIntegration& integration(const Desktop& d) { return *d.integration_; }
  static SettingsWindow* settings(const Desktop& d) { return d.settings_.data(); }
  static TrustDialog* trustDialog(const Desktop& d) { return d.trustDialog_.data(); }
};

}  // namespace ui

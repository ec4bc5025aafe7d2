#pragma once
// The sysop's appearance choice: follow the desktop, always dark, or always light.
#include <string>
#include <utility>
#include <vector>

class QApplication;

namespace ui {

// Stored value and label (English, as the catalogue has it), in the order the settings window
// offers them; appearanceLabel and appearanceValue speak the sysop's language.
const std::vector<std::pair<std::string, std::string>>& appearances();
std::string appearanceLabel(const std::string& value);
std::string appearanceValue(const std::string& label);
// Applies a stored value at once to every window; anything but "dark" or "light" follows the
// desktop.
void ApplyAppearance(QApplication& app, const std::string& value);

}  // namespace ui

#pragma once
// The window's words in the sysop's language, from the same catalogue as the rest of the program
// (base/i18n.h): q(tx("Settings")), q(tf("Play %s", label)), q(tfn("%d day", "%d days", n, n)).
#include <QString>
#include <string>

#include "base/i18n.h"

namespace ui {

using base::tf;
using base::tfn;
using base::tx;
using base::txc;

inline QString q(const std::string& text) { return QString::fromStdString(text); }

// Qt's own words (the file dialog's, the context menus') in the same language, from Debian's
// qt6-translations-l10n; nothing where the language has none. And the numbers the window shows
// (1.000.000 in German) as that language writes them. Once, before the first window.
void loadQtTranslations();

}  // namespace ui

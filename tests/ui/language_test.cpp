// The windows in the desktop's language: each run (one per language, see tests/CMakeLists.txt) has
// LANGUAGE set as a desktop has it, and pictures both windows in build/screenshots/.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QMenu>
#include <QPushButton>
#include <clocale>
#include <map>
#include <memory>

#include "rig.h"
#include "sim.h"
#include "ui/settings.h"
#include "ui/trustdialog.h"

using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;

namespace {

// A few of each window's words, from our catalogue and from Qt's (a line edit's context menu).
struct Words {
  QString connected, mute, settings, search, saveAndConnect, settingsTitle, qtUndo, followTheDesktop;
};

const std::map<std::string, Words> kWords = {
    {"de", {"Verbunden mit Harbour Light", "Stummschalten", "Einstellungen", "Verlauf durchsuchen",
            "Speichern und verbinden", "Sorvanta Monitor – Einstellungen", "&Rückgängig", "Wie der Desktop"}},
    {"pt_BR", {"Conectado a Harbour Light", "Silenciar", "Configurações", "Buscar no histórico",
               "Salvar e conectar", "Configurações do Sorvanta Monitor", "&Desfazer", "Seguir a área de trabalho"}},
};

}  // namespace

TEST(Language, BothWindowsSpeakTheDesktopsLanguage) {
  const char* language = std::getenv("LANGUAGE");
  ASSERT_TRUE(language && kWords.count(language)) << "run with LANGUAGE=de or pt_BR (tests/CMakeLists.txt)";
  const Words& w = kWords.at(language);
  // As the program starts: the language from the environment, the catalogues of the build.
  std::setlocale(LC_ALL, "");
  base::useCatalogues(SORVANTA_LOCALE_DIR);

  boardsim::Server sim({});
  Desk d(sim.address());
  EXPECT_EQ(d.win().muteText(), w.mute);
  EXPECT_EQ(d.win().findChild<QPushButton*>("settings")->text(), w.settings);
  QLineEdit* search = d.pane().searchField();
  EXPECT_EQ(search->placeholderText(), w.search);
  std::unique_ptr<QMenu> menu(search->createStandardContextMenu());
  // Its shortcut follows a tab: "&Rückgängig\tStrg+Z".
  EXPECT_EQ(menu->actions().value(0)->text().section(QChar('\t'), 0, 0), w.qtUndo)
      << "Qt's own words from qt6-translations-l10n";
  // The status line, from the core's catalogue, in the same language.
  EXPECT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith(w.connected); }))
      << d.win().statusLine().toStdString();
  screenshot(&d.win(), "main-" + std::string(language));

  d.desktop->openSettings();
  ui::SettingsWindow* s = d.settings();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->windowTitle(), w.settingsTitle);
  EXPECT_EQ(s->saveButton()->text(), w.saveAndConnect);
  // The appearance shows the one in use, not a placeholder.
  EXPECT_EQ(s->appearanceChoice()->currentText(), w.followTheDesktop);
  // Numbers as the language writes them (both group thousands with a full stop), whatever
  // LC_NUMERIC says (C.UTF-8 here).
  EXPECT_TRUE(s->historyRows()->text().startsWith("1.000.000 ")) << s->historyRows()->text().toStdString();
  EXPECT_TRUE(s->historySize()->text().startsWith("1.024 ")) << s->historySize()->text().toStdString();
  // Where a Linux desktop shows the tray's icon; the hint about Windows' taskbar is for Windows.
  QStringList hints;
  for (auto* label : s->findChildren<QLabel*>()) hints << label->text();
  EXPECT_TRUE(hints.join("\n").contains("GNOME")) << hints.join("\n").toStdString();
  EXPECT_FALSE(hints.join("\n").contains("Windows"));
  screenshot(s, "settings-" + std::string(language));

  // The certificate to trust, expired, with every line of the dialog in the language.
  ui::Offer offer{0, "https://bbs.example.org", {}, {"CN=bbs.example.org", "CN=bbs.example.org", {}, {}, std::string(64, 'a')}};
  offer.certificate.NotBefore = base::parseRFC3339("2024-01-01T00:00:00Z")->instant;
  offer.certificate.NotAfter = base::parseRFC3339("2025-01-01T00:00:00Z")->instant;
  ui::TrustDialog trust(offer, &d.win());
  trust.show();
  EXPECT_NE(trust.windowTitle(), "Trust this board's certificate");
  EXPECT_NE(trust.trustButton()->text(), "Trust this certificate");
  ASSERT_NE(trust.findChild<QLabel*>("expired"), nullptr);
  screenshot(&trust, "trust-dialog-" + std::string(language));
}

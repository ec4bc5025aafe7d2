#include "ui/words.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstring>

namespace ui {

void loadQtTranslations() {
  static bool loaded = false;
  if (loaded || !QCoreApplication::instance()) return;
  loaded = true;
  // In the C locale gettext keeps to the English whatever LANGUAGE says; so do Qt's words.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) return;
  // QLocale() follows the same environment as the catalogue (LANGUAGE first, then LC_ALL,
  // LC_MESSAGES, LANG); the translator lives as long as the application.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
}

}  // namespace ui

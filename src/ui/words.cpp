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
  // Qt writes numbers as LC_NUMERIC says, which may be another language's (C.UTF-8 under German
  // words), though QLocale::system() then names the words' language: a window in German writes
  // them as German does. A numeric locale of the same language (de_AT under German words) is the
  // sysop's own choice and stays.
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  if (std::string language = base::Language(); !language.empty()) {
    QLocale words(QString::fromStdString(language));
    if (!numeric || QLocale(QString::fromLatin1(numeric)).language() != words.language()) QLocale::setDefault(words);
  }
}

}  // namespace ui

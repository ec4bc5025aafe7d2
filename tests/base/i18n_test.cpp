// The translation mechanism with the build's German catalogue: plurals by the language's rule,
// whole patterns with their parts, and the English kept beside for the log.
#include "base/i18n.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/time.h"
#include "support/language.h"

TEST(Language, InTheCLocaleEveryTextIsTheEnglish) {
  std::setlocale(LC_ALL, "C");
  setenv("LANGUAGE", "de", 1);  // ignored in the C locale, as gettext has it
  base::useCatalogues(SORVANTA_LOCALE_DIR);
  EXPECT_EQ(base::tx("Back in contact"), "Back in contact");
  EXPECT_EQ(base::tfn("%lld day", "%lld days", 1, 1LL), "1 day");
  EXPECT_EQ(base::tfn("%lld day", "%lld days", 0, 0LL), "0 days");
  EXPECT_EQ(base::monthName(12), "Dec");
  auto s = base::say("Lost contact: %s", base::say("No answer from the board"));
  EXPECT_EQ(s.shown, "Lost contact: No answer from the board");
  EXPECT_EQ(s.english, s.shown);
  unsetenv("LANGUAGE");
}

TEST(Language, GermanPluralsPatternsAndTheEnglishForTheLog) {
  testsupport::InLanguage de("de");
  struct Case {
    unsigned long n;
    const char* shown;
    const char* english;
  } cases[] = {{1, "1 Tag", "1 day"}, {2, "2 Tage", "2 days"}, {0, "0 Tage", "0 days"}, {21, "21 Tage", "21 days"}};
  for (const auto& c : cases) {
    auto s = base::sayn("%lld day", "%lld days", c.n, static_cast<long long>(c.n));
    EXPECT_EQ(s.shown, c.shown);
    EXPECT_EQ(s.english, c.english);
  }
  // A pattern around a part that is itself translated: each side takes its own.
  auto lost = base::say("Lost contact: %s", base::say("No answer from the board"));
  EXPECT_EQ(lost.shown, "Kontakt verloren: Keine Antwort vom Board");
  EXPECT_EQ(lost.english, "Lost contact: No answer from the board");
  // An error carries both, and so does a sentence made from one.
  base::Error inner(base::say("The board's certificate is not valid: %s", std::string("expired")));
  base::Error off(base::say("The history is off until the monitor starts again: %s", inner));
  EXPECT_EQ(off.text(), "Der Verlauf ist aus, bis der Monitor neu startet: Das Zertifikat des Boards ist ungültig: expired");
  EXPECT_EQ(off.english(), "The history is off until the monitor starts again: The board's certificate is not valid: expired");
  // Another order of the parts (%2$d. %1$s %3$d), and a word with a context.
  EXPECT_EQ(base::tf("%s %d %d", base::monthName(12), 15, 2026), "15. Dez 2026");
  EXPECT_EQ(base::weekdayName(1), "Mo");
  // Board words are passed as they are, whatever they hold.
  EXPECT_EQ(base::tf("The board said: %s", std::string("100% %s %n")), "Das Board sagte: 100% %s %n");
}

TEST(Language, BrazilianPortugueseCountsZeroAsOne) {
  testsupport::InLanguage pt("pt_BR");
  EXPECT_EQ(base::tfn("%lld day", "%lld days", 0, 0LL), "0 dia");
  EXPECT_EQ(base::tfn("%lld day", "%lld days", 1, 1LL), "1 dia");
  EXPECT_EQ(base::tfn("%lld day", "%lld days", 2, 2LL), "2 dias");
  EXPECT_EQ(base::tx("No answer from the board"), "Sem resposta do BBS");
}

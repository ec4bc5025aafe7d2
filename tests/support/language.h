#pragma once
// The build's catalogues in one language for the length of a scope, as a desktop set to it has
// them (LANGUAGE with a UTF-8 locale); the C locale, and so the English, again after it.
#include <clocale>
#include <cstdlib>

#include "base/i18n.h"

namespace testsupport {

class InLanguage {
 public:
  explicit InLanguage(const char* language) {
    base::useCatalogues(SORVANTA_LOCALE_DIR);
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C.UTF-8");  // gettext reads LANGUAGE in any locale but C
  }
  ~InLanguage() {
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
};

}  // namespace testsupport

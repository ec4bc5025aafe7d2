#include "base/i18n.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

namespace base {

namespace {

constexpr const char* kDomain = "sorvanta";

// The directory of the running program, empty when it cannot be read.
std::filesystem::path programDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void useCatalogues(const std::string& dir) {
  bindtextdomain(kDomain, dir.c_str());
  // The catalogues' texts come out as UTF-8 whatever the locale's character set, as every other
  // text of the program is.
  bind_textdomain_codeset(kDomain, "UTF-8");
  textdomain(kDomain);
}

void setUpLanguage() {
  // A locale that is named but not installed (LC_TIME set to one, say) fails the whole; the
  // messages and the character set are still taken where they can be.
  if (!std::setlocale(LC_ALL, "")) {
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
  }
  std::string dir = "/usr/share/locale";
  if (auto here = programDir(); !here.empty()) {
    std::error_code ec;
    // The build tree keeps the compiled catalogues beside the program; an installed program finds
    // them under its prefix.
    for (auto candidate : {here / "share/locale", here.parent_path() / "share/locale"})
      if (std::filesystem::is_directory(candidate, ec)) {
        dir = candidate.string();
        break;
      }
  }
  useCatalogues(dir);
}

// An empty id would be answered with the catalogue's header.
std::string tx(const char* msgid) { return *msgid ? dgettext(kDomain, msgid) : ""; }

std::string txc(const char* context, const char* msgid) {
  // gettext's convention for a context: "context\004msgid" is looked up, and without a
  // translation the msgid alone is the answer.
  std::string key = std::string(context) + '\004' + msgid;
  const char* got = dgettext(kDomain, key.c_str());
  return got == key.c_str() ? std::string(msgid) : std::string(got);
}

std::string Language() {
  // The empty id is answered with the header of the catalogue in use, which names its language.
  std::string_view header = dgettext(kDomain, "");
  auto at = header.find("Language: ");
  if (at == std::string_view::npos) return "";
  header.remove_prefix(at + 10);
  return std::string(header.substr(0, header.find('\n')));
}

std::ostream& operator<<(std::ostream& out, const Sentence& s) { return out << s.english; }

const char* txn(const char* one, const char* many, unsigned long n) { return dngettext(kDomain, one, many, n); }

}  // namespace base

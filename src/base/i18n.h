#pragma once
// The sysop's language. One mechanism for the whole program: GNU gettext from glibc, domain
// "sorvanta". The English texts are the message ids, so in the C locale, in English and wherever a
// catalogue lacks a message, every text is exactly the English one.
//
// Placeholders are printf's (%s, %d, %lld, and %1$s, %2$s where a language needs another order),
// the same as base::format, which the sentences were already worded with: gettext's tools know
// them as c-format. xgettext marks every pattern given to tf(), tfn(), tfc(), say(), sayn() and
// NF_() as c-format (the --flag options in po/CMakeLists.txt), so `msgfmt --check` refuses a
// translation whose placeholders differ from the English in number or type (a std::format "{}"
// would need a convention of our own that no tool checks).
// Arguments are passed as they are to the pattern: std::string and Sentence arguments become %s,
// numbers stay numbers (give a %d an int, a %lld a long long: the compiler cannot check a
// translated pattern).
//
// A sentence with parts (a failure wrapping another, "Lost contact: …") is one pattern with a
// placeholder for each part, never glued fragments, so a translator sees and orders the whole.
// Plurals go through ngettext: one pattern for one and one for many, the catalogue picks by n.
//
// The log stays English, for bug reports. A text that goes to the log and to the sysop is a
// Sentence: say() renders the pattern twice, once as written and once translated, and an argument
// that is itself a Sentence (or an Error) gives each rendering its own side.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/text.h"

namespace base {

// Marks a text for the catalogue where it is only stored (tables, kinds.def); tx() it when shown.
#define N_(text) text
// The same with a context, for a short word that may mean two things: txc(context, text) shows it.
#define NC_(context, text) text
// The same for a printf pattern, filled in later with tf().
#define NF_(pattern) pattern

// Chooses the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and finds the
// catalogues: beside the program (share/locale in the build tree), else ../share/locale from it
// (the installed layout, whatever the prefix). Called once, at the start of the program.
void setUpLanguage();
// The same with the catalogues in a given directory: for tests.
void useCatalogues(const std::string& dir);

// The language the texts are shown in, as its catalogue names it ("de", "pt_BR"); empty where they
// are the English ones.
std::string Language();

// The translation of msgid; msgid itself without one. (Not named tr: that is QObject's, and the
// window's classes would reach it first.)
std::string tx(const char* msgid);
// The translation of msgid in a context (for the same English word with two meanings).
std::string txc(const char* context, const char* msgid);
// The one or the many form, as the language counts n (English: one for 1).
const char* txn(const char* one, const char* many, unsigned long n);

// A text as the sysop reads it, and as the log keeps it.
struct Sentence {
  std::string shown;
  std::string english;
  Sentence() = default;
  // A text that is the same in every language (board words, a path).
  Sentence(std::string same) : shown(same), english(std::move(same)) {}  // NOLINT: implicit on purpose
  Sentence(const char* same) : Sentence(std::string(same)) {}            // NOLINT
  Sentence(std::string shown, std::string english) : shown(std::move(shown)), english(std::move(english)) {}
  bool operator==(const Sentence&) const = default;
};
// The English, as a log has it.
std::ostream& operator<<(std::ostream& out, const Sentence& s);

namespace i18n {

// An argument kept for the length of the rendering: texts as std::string, on the side rendered.
template <class T>
auto hold(const T& v, bool english) {
  if constexpr (std::is_same_v<T, Sentence>)
    return english ? v.english : v.shown;
  else if constexpr (requires { v.english(); v.text(); })  // base::Error
    return english ? v.english() : v.text();
  else if constexpr (std::is_same_v<T, std::string>)
    return std::cref(v);
  else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<std::decay_t<T>>)
    return std::string(std::string_view(v));  // a string_view has no terminating NUL
  else {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<std::decay_t<T>>, "printf takes numbers and texts");
    return v;
  }
}
// What printf takes of it.
template <class T>
auto pass(const T& h) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::reference_wrapper<const std::string>>)
    return static_cast<const std::string&>(h).c_str();
  else
    return h;
}

template <class... A>
std::string render(const char* pattern, bool english, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return pattern;
  } else {
    auto held = std::make_tuple(hold(args, english)...);
    return std::apply([&](const auto&... h) { return base::format(pattern, pass(h)...); }, held);
  }
}

}  // namespace i18n

// A pattern translated and filled in: for what only the sysop reads. (Without arguments the
// pattern is taken as it is, not through printf.)
template <class... A>
std::string tf(const char* pattern, const A&... args) {
  return i18n::render(tx(pattern).c_str(), false, args...);
}
// The one or the many pattern for n, translated and filled in (n is not passed on by itself).
template <class... A>
std::string tfn(const char* one, const char* many, unsigned long n, const A&... args) {
  return i18n::render(txn(one, many, n), false, args...);
}

// The same with a context.
template <class... A>
std::string tfc(const char* context, const char* pattern, const A&... args) {
  return i18n::render(txc(context, pattern).c_str(), false, args...);
}

// A pattern filled in twice: translated for the sysop, as written for the log.
template <class... A>
Sentence say(const char* pattern, const A&... args) {
  return {i18n::render(tx(pattern).c_str(), false, args...), i18n::render(pattern, true, args...)};
}
template <class... A>
Sentence sayn(const char* one, const char* many, unsigned long n, const A&... args) {
  return {i18n::render(txn(one, many, n), false, args...), i18n::render(n == 1 ? one : many, true, args...)};
}

}  // namespace base

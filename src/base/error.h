#pragma once
// Errors are values that carry the sentence the sysop reads (and its English, for the log). A
// wrapping error shows its own words, a colon and a space, then the wrapped text, so each failure
// is worded once, where it is recognised.
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "base/i18n.h"

namespace base {

class Error {
 public:
  Error() = default;
  explicit Error(Sentence words, int code = 0) : words_(std::move(words)), code_(code) {}
  Error(Sentence words, Error cause, int code = 0)
      : words_(std::move(words)), cause_(std::make_shared<const Error>(std::move(cause))), code_(code) {}

  // The whole text: own words, then ": " and the wrapped error's text when there is one.
  std::string text() const;
  // The same in English, for the log.
  std::string english() const;
  // Both, for a text that goes to the log and to the sysop.
  Sentence sentence() const { return {text(), english()}; }
  const std::string& words() const { return words_.shown; }
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& innermost() const;
  // A package-defined number that marks what kind of error this is; 0 for an ordinary one.
  int code() const { return code_; }
  // Whether this error or one that it wraps carries the code.
  bool is(int code) const;
  // The first error in the chain that carries a nonzero code, or null.
  const Error* firstCoded() const;

 private:
  Sentence words_;
  std::shared_ptr<const Error> cause_;
  int code_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Sentence words) { return std::unexpected<Error>(Error(std::move(words))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// The operating system's text for errno, as "what path: reason".
Error systemError(const std::string& what, int err);

}  // namespace base

/*
 * Walks the cause chain from the outermost error inwards until a null cause ends it, and builds a
 * two-link chain from an errno.
 */
#include "base/error.h"

#include <cstring>

namespace base {

std::string Error::text() const {
  if (!cause_) return words_.shown;
  return words_.shown + ": " + cause_->text();
}

std::string Error::english() const {
  if (!cause_) return words_.english;
  return words_.english + ": " + cause_->english();
}

// The reference may be to this error itself, so it must not outlive it.
const Error& Error::innermost() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

bool Error::is(int code) const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->code_ == code) return true;
  return false;
}

const Error* Error::firstCoded() const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->code_ != 0) return e;
  return nullptr;
}

Error systemError(const std::string& what, int err) {
  // The system's words follow the locale; the log keeps glibc's English ones.
  const char* english = strerrordesc_np(err);
  // strerrordesc_np gives null for an unknown number; strerror's words then serve both sides.
  return Error(what, Error(Sentence(std::strerror(err), english ? english : std::strerror(err))));
}

}  // namespace base

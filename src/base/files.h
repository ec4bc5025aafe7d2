#pragma once
#include <string>

#include "base/error.h"

namespace base {

// Creates dir and any missing parents; what it creates gets the given mode.
Status makeDirs(const std::string& dir, unsigned mode);

}  // namespace base

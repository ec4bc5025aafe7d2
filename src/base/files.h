#pragma once
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Writes all of data to fd, going on after partial writes and interruptions; 0, or the errno.
int writeAll(int fd, std::string_view data);

// Creates dir and any missing parents; what it creates gets the given mode.
Status makeDirs(const std::string& dir, unsigned mode);

// A directory that holds secrets, made owner-only when it already exists with wider rights.
// Only the directory itself: its parents are the user's business.
void ownerOnly(const std::string& dir);

}  // namespace base

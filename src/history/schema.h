#pragma once
// The layout of history.db: its versions, the steps between them, and the checks that a file is
// this monitor's before anything in it is changed.
#include <string>

#include "base/error.h"
#include "history/sqlite.h"

namespace history::schema {

inline constexpr int kVersion = 4;
// The mark in a history file's header that says it is this monitor's.
inline constexpr int kApplicationID = 0x536f724d;  // "SorM"
// The first layout, where every migration starts.
extern const char* const kVersion1;

// Opens the file, making it (owner-only) when it is not there, checks that it is a history of
// this monitor, and brings its layout up to date. `board`: whose rows a file from before the board
// column holds (the board of the place).
base::Result<sql::Db> Open(const std::string& path, const std::string& board);

}  // namespace history::schema

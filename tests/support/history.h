#pragma once
// What the history's tests need of it beyond its public face: a file as the first version made
// it, and whether a writer is writing.
#include <mutex>
#include <string>

#include "base/error.h"
#include "history/schema.h"
#include "history/sqlite.h"
#include "history/writer.h"

namespace history {

// Applies the first schema only: for tests of the migration from it.
inline base::Status MakeVersion1(const std::string& path) {
  auto db = sql::Db::Open(path, true);
  if (!db) return base::fail(db.error());
  return db->Exec(schema::kVersion1);
}

struct WriterProbe {
  // Open and writing; false once the history is off.
  static bool Working(Writer& w) {
    std::lock_guard lock(w.mu_);
    return w.working_ && !w.off_;
  }
  // Waiting for anything to write, its batch time over.
  static bool Idle(Writer& w) {
    std::lock_guard lock(w.mu_);
    return w.idle_;
  }
};

}  // namespace history

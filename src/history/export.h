#pragma once
// The history as CSV, for a spreadsheet.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "history/record.h"
#include "history/store.h"

namespace history {

// CSV as RFC 4180 writes it (UTF-8, lines ending in CRLF, a field quoted when it holds a comma, a
// quote or a line break). A field that a spreadsheet would take for a formula (=, +, -, @, a tab
// or a carriage return first) starts with an apostrophe: board text is never run.
extern const char* const kCsvHeader;
std::string CsvLine(const Record& r);
// Writes every row the search finds to `path`, newest first, through a temporary file beside it
// that takes its place at the end. progress(done, total) is told now and then; false cancels.
base::Status Export(Store& s, const Query& q, const std::string& path,
                    const std::function<bool(int64_t done, int64_t total)>& progress);

}  // namespace history

#include "history/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/text.h"

namespace history {

const char* const kCsvHeader = "time,kind,text,link,details,id,caught_up\r\n";

namespace {

// The length of the white space or invisible character at the start of v, 0 for none: a
// spreadsheet skips them before it looks for a formula.
size_t blankAt(std::string_view v) {
  unsigned char c = static_cast<unsigned char>(v[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\0') return 1;
  if (v.size() < 2) return 0;
  unsigned char c1 = static_cast<unsigned char>(v[1]);
  if (c == 0xC2 && (c1 == 0xA0 || c1 == 0x85 || c1 == 0xAD)) return 2;  // no-break space, next line, soft hyphen
  if (v.size() < 3) return 0;
  unsigned char c2 = static_cast<unsigned char>(v[2]);
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8F || (c2 >= 0xA8 && c2 <= 0xAF))) return 3;  // U+2000-200F, U+2028-202F
  if (c == 0xE2 && c1 == 0x81 && (c2 == 0x9F || (c2 >= 0xA0 && c2 <= 0xAF))) return 3;  // U+205F-206F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // ideographic space
  if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3;  // byte order mark
  return 0;
}

bool formulaAt(std::string_view v) {
  if (v.empty()) return false;
  if (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@') return true;
  // The full-width forms, which some spreadsheets read as the plain ones.
  for (std::string_view wide : {"\uFF1D", "\uFF0B", "\uFF0D", "\uFF20"})
    if (v.starts_with(wide)) return true;
  return false;
}

void csvField(std::string& out, std::string_view v) {
  bool formula = !v.empty() && (v[0] == '\t' || v[0] == '\r');
  for (std::string_view rest = v; !formula && !rest.empty();) {
    if (formulaAt(rest)) formula = true;
    size_t n = blankAt(rest);
    if (n == 0) break;
    rest.remove_prefix(n);
  }
  bool quote = v.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quote) out += '"';
  if (formula) out += '\'';
  for (char c : v) {
    if (c == '\0') continue;  // no program reading CSV expects one, and some end the field there
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

}  // namespace

std::string CsvLine(const Record& r) {
  std::string out;
  csvField(out, base::formatRFC3339(r.Time));
  out += ',';
  csvField(out, r.Kind);
  out += ',';
  csvField(out, r.Text);
  out += ',';
  csvField(out, r.Link);
  out += ',';
  csvField(out, r.Details);
  out += ',';
  csvField(out, r.ID);
  out += ',';
  out += r.CaughtUp ? "yes" : "no";
  out += "\r\n";
  return out;
}

base::Status Export(Store& s, const Query& q, const std::string& path,
                    const std::function<bool(int64_t done, int64_t total)>& progress) {
  auto total = s.Matches(q);
  if (!total) return base::fail(total.error());
  std::string part = path + ".part";
  // Owner-only like the history it comes from, and never through whatever waits under the name: a
  // leftover of an export cut short is removed, a link or anything else is not written through.
  ::unlink(part.c_str());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::systemError("could not write " + part, errno));
  auto failed = [&](base::Error e) {
    ::close(fd);
    ::unlink(part.c_str());
    return base::fail(std::move(e));
  };
  std::string buf = kCsvHeader;
  int64_t done = 0, before = 0;
  constexpr int kPage = 2000;
  for (;;) {
    if (!progress(done, *total)) return failed(base::Error("cancelled"));
    auto rows = s.Search(q, before, kPage);
    if (!rows) return failed(rows.error());
    for (const auto& r : *rows) buf += CsvLine(r);
    if (base::writeAll(fd, buf) != 0) return failed(base::systemError("could not write " + part, errno));
    buf.clear();
    done += static_cast<int64_t>(rows->size());
    if (rows->size() < static_cast<size_t>(kPage)) break;
    before = rows->back().Seq;
  }
  progress(done, std::max(done, *total));
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(part.c_str());
    return base::fail(base::systemError("could not write " + part, err));
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(part.c_str());
    return base::fail(base::systemError("could not write " + path, err));
  }
  return {};
}

}  // namespace history

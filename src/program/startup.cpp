#include <unistd.h>

#include <cstdio>

#include "base/files.h"
#include "base/i18n.h"
#include "program/program.h"

namespace program {

int Main(int argc, char** argv) {
  keepMemorySmall();
  bool visible = outputVisible();
  base::setUpLanguage();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Parsed parsed = parseOptions(args);
  if (parsed.exit) {
    (void)base::writeAll(STDOUT_FILENO, parsed.out);
    (void)base::writeAll(STDERR_FILENO, parsed.err);
    return *parsed.exit;
  }
  const Options& opt = parsed.options;
  if (opt.version) {
    (void)base::writeAll(STDOUT_FILENO, "Sorvanta Monitor " + std::string(kVersion) + "\n");
    return 0;
  }

  std::string dir = opt.config;
  if (dir.empty()) {
    auto d = config::DefaultDir();
    if (!d) {
      logLine("no settings directory: " + d.error().english() + " (use -config DIR)");
      return 1;
    }
    dir = *d;
  }
  // The check only reads: a script that runs it against a path finds the path as it was, unless
  // the log has nowhere else to go. A desktop start makes the directory before anything opens a
  // file in it (the log, the history), from a terminal as from the desktop.
  const bool keepsFiles = !opt.check || !visible;
  if (keepsFiles) {
    if (auto made = base::makeDirs(dir, 0700); !made) logLine("could not make " + dir + ": " + made.error().english());
  }
  // Before anything in the directory is read or written: a second monitor of it leaves the files,
  // the log included, to the first.
  Claim claim;
  if (!opt.check) {
    claim = claimSettings(dir);
    if (claim.exit) return *claim.exit;
  }
  if (keepsFiles) base::ownerOnly(dir);  // it holds the token, whoever made it
  if (!visible) keepLog(dir);

  config::Store store(dir);
  auto loaded = store.LoadConfig();
  if (loaded.error) loaded.warnings.push_back(loaded.error->sentence());
  for (const auto& w : loaded.warnings) logLine(w.english);

  if (opt.check) {
    std::fflush(stdout);
    return runCheck(loaded.config);
  }

  auto place = store.LoadState();
  for (const auto& w : place.warnings) logLine(w.english);

  std::vector<base::Sentence> warnings = std::move(loaded.warnings);
  warnings.insert(warnings.end(), place.warnings.begin(), place.warnings.end());
  return runDesktop(DesktopStart{opt, dir, store, std::move(loaded.config), std::move(place.state), std::move(warnings), {}, claim.held});
}

}  // namespace program

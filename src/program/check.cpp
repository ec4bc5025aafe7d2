#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "base/i18n.h"
#include "base/text.h"
#include "base/time.h"
#include "client/link.h"
#include "program/program.h"

namespace program {

namespace {

std::string alertTime(const std::string& text) {
  auto t = base::parseRFC3339(text);
  if (!t) return text;
  auto l = base::local(t->instant);
  // TRANSLATORS: an alert's time in the check's list: month, day, hours, minutes, seconds.
  return base::tf("%s %d %02d:%02d:%02d", base::monthName(l.month), l.day, l.hour, l.minute, l.second);
}

// Padded to a width in characters, not bytes, so that a kind in another script still lines up; a
// longer one is left whole, since a cut kind would read as a different one. (The board's message
// limit bounds it; the text after it is what gets cut.)
std::string padded(std::string s, size_t width) {
  size_t chars = std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  if (chars < width) s.append(width - chars, ' ');
  return s;
}

}  // namespace

std::string checkReport(const std::string& board, const client::CheckResult& r) {
  // A script user pins the certificate by writing these digits into config.json, after comparing.
  if (r.error && !r.refused.empty())
    return base::tf("Could not connect to %s: %s; the board's certificate has the SHA-256 fingerprint %s", board,
                    base::shown(r.error->text()), r.refused.SHA256) +
           "\n";
  if (r.error) return base::tf("Could not connect to %s: %s", board, base::shown(r.error->text())) + "\n";
  // Board words reach a terminal here: escaped, so they cannot move the cursor or set the title,
  // and cut to a line's length.
  std::string out = base::tf("Connected to %s (Sorvanta %s) at %s, protocol %s.", base::shown(r.hello.Board, 200),
                             base::shown(r.hello.Version, 50), board, base::shown(r.hello.Protocol, 50)) +
                    "\n";
  size_t kinds = r.hello.Types.size();
  out += base::tfn("The board reports %zu kind of alert.", "The board reports %zu kinds of alert.", kinds, kinds) + "\n";
  if (r.alerts.empty()) return out + base::tx("It holds no alerts yet.") + "\n";
  // TRANSLATORS: the line before the list of the board's last alerts.
  out += base::tfn("Its last %zu:", "Its last %zu:", r.alerts.size(), r.alerts.size()) + "\n";
  for (const auto& a : r.alerts)
    out += "  " + base::shown(alertTime(a.Time), 40) + "  " + padded(base::shown(a.Type, SIZE_MAX), 16) + " " +
           base::shown(a.Text) + "\n";
  return out;
}

namespace {

// One board's check and its report; gives its exit status.
int checkOne(const config::BoardSettings& board, std::string& out) {
  if (board.Board.empty() || board.Token.empty()) {
    out += base::tx("Not set up yet: run the monitor and give it the board's address and a token in Settings.") + "\n";
    return 2;
  }
  client::Options opt;
  opt.Board = board.Board;
  opt.Token = board.Token;
  opt.Certificate = board.Certificate;
  opt.UserAgent = userAgent();
  auto r = client::Check(std::stop_token{}, 5, opt, std::chrono::seconds(30));
  out += checkReport(board.Board, r);
  return r.error ? 1 : 0;
}

}  // namespace

int runCheck(const config::Config& cfg) {
  // With several boards each in turn, its report headed by its name (else its address), and the
  // worst status at the end: a script hears of any board that is not well.
  auto boards = cfg.AllBoards();
  int worst = 0;
  for (size_t i = 0; i < boards.size(); ++i) {
    std::string report;
    if (boards.size() > 1)
      report = (i > 0 ? "\n" : "") + base::shown(boards[i].Name.empty() ? boards[i].Board : boards[i].Name, 200) + "\n";
    worst = std::max(worst, checkOne(boards[i], report));
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  }
  return worst;
}

}  // namespace program

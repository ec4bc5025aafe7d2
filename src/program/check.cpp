#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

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
int checkOne(const config::BoardSettings& board, const CheckPlan& plan, std::string& out) {
  if (board.Board.empty() || board.Token.empty()) {
    out += base::tx("Not set up yet: run the monitor and give it the board's address and a token in Settings.") + "\n";
    return 2;
  }
  client::Options opt;
  opt.Board = board.Board;
  opt.Token = board.Token;
  opt.Certificate = board.Certificate;
  opt.UserAgent = userAgent();
  opt.DialTimeout = plan.dial;
  auto r = client::Check(std::stop_token{}, 5, opt, plan.limit);
  out += checkReport(board.Board, r);
  return r.error ? 1 : 0;
}

}  // namespace

int checkBoards(const std::vector<config::BoardSettings>& boards, const CheckPlan& plan,
                const std::function<void(const std::string&)>& print) {
  struct Done {
    std::optional<std::string> report;
    int status = 0;
  };
  std::vector<Done> done(boards.size());
  std::mutex mu;
  std::condition_variable finished;
  size_t next = 0;
  // With several boards each report is headed by the board's name (else its address).
  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard lock(mu);
        if (next == boards.size()) return;
        i = next++;
      }
      std::string report;
      if (boards.size() > 1)
        report = (i > 0 ? "\n" : "") + base::shown(boards[i].Name.empty() ? boards[i].Board : boards[i].Name, 200) + "\n";
      int status = checkOne(boards[i], plan, report);
      {
        std::lock_guard lock(mu);
        done[i] = {std::move(report), status};
      }
      finished.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  for (size_t w = 0; w < std::min(std::max<size_t>(plan.atOnce, 1), boards.size()); ++w) workers.emplace_back(work);
  int worst = 0;
  for (auto& d : done) {
    std::unique_lock lock(mu);
    finished.wait(lock, [&] { return d.report.has_value(); });
    lock.unlock();
    print(*d.report);
    worst = std::max(worst, d.status);
  }
  return worst;
}

int runCheck(const config::Config& cfg) {
  // The worst status at the end: a script hears of any board that is not well.
  // No board at all is as good as one not set up: said so, never a silent success.
  const auto boards = cfg.Boards.empty() ? std::vector<config::BoardSettings>(1) : cfg.Boards;
  return checkBoards(boards, CheckPlan{}, [](const std::string& report) {
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace program

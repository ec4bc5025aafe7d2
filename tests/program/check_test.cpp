// -check as a script runs it: the real program against a real board.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstddef>
#include <map>
#include <thread>

#include "client/check.h"
#include "program/program.h"
#include "sim.h"
#include "support/certs.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using testsupport::run;
using testsupport::TempDir;

namespace {

// Path of the built monitor, a macro the build must define as a string literal. Tests that pass it
// to run() check a separate process, so they see only its exit status and output, while those
// calling program:: functions run inside the test process.
const std::string kBin = SORVANTA_BINARY;

// Writes a config.json holding a single board, replacing what an earlier call in the same
// directory wrote, so a test can go from a good token to a wrong one between runs. Both values are
// pasted into the JSON unescaped, so they must hold no quotes or backslashes.
void configure(const TempDir& dir, const std::string& board, const std::string& token) {
  testsupport::writeFile(dir / "config.json", R"({"board":")" + board + R"(","token":")" + token + R"("})");
}

// A board that takes every connection and never says a word; it counts the connections it holds
// open at once.
class SilentBoard {
 public:
  // Listens on a loopback port the kernel picks: the zeroed sockaddr asks for port 0, and
  // getsockname then fills in the real one for address_. The thread starts last, once the socket
  // it polls is listening.
  SilentBoard() {
    // Close-on-exec keeps the listener out of any program a test starts; an inherited copy would
    // hold the port open after this object is gone.
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listening_, 64) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      ADD_FAILURE() << "no listening socket";
    address_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    thread_ = std::jthread([this](std::stop_token st) { serve(st); });
  }
  // Stops and joins the thread before closing the listener. The other way round, serve() could
  // still poll or accept on a descriptor number that had been closed and perhaps reused.
  ~SilentBoard() {
    thread_.request_stop();
    thread_.join();
    ::close(listening_);
  }
  const std::string& address() const { return address_; }
  int accepted() const { return accepted_; }
  int mostAtOnce() const { return most_; }

 private:
  // Runs on thread_ until a stop is requested. Slot 0 of fds is the listener and each later slot
  // is one held connection, so the number held is fds.size() - 1. The connections belong to this
  // function, which closes whatever is left when it ends.
  void serve(std::stop_token st) {
    std::vector<pollfd> fds{{listening_, POLLIN, 0}};
    char buf[4096];
    while (!st.stop_requested()) {
      // The 20 ms limit is what lets the loop notice a stop request when no socket stirs; a
      // timeout or an error just goes round again.
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      // Ends before starts: a check gives its connection up before the next one dials.
      for (size_t i = fds.size() - 1; i > 0; --i) {
        // Bytes received are thrown away and the connection stays held. Only a recv of 0 (the peer
        // closed) or an error lets the code below drop it. Slots without events are skipped, as a
        // recv on them would block the loop.
        if (!fds[i].revents || ::recv(fds[i].fd, buf, sizeof buf, 0) > 0) continue;
        ::close(fds[i].fd);
        // Walking from the back makes this erase harmless to the walk: the slots that move down
        // have already been visited, and slot 0 is outside the loop.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) {
        // Takes one connection per pass. Others waiting in the backlog keep the listener readable,
        // so the next poll returns at once and picks them up.
        int c = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          fds.push_back({c, POLLIN, 0});
          ++accepted_;
        }
      }
      // Measured after both the ends and the starts of a pass. With three held, one ending and one
      // arriving in the same pass, the count stays at 3 and does not touch 4.
      most_ = std::max(most_.load(), static_cast<int>(fds.size()) - 1);
    }
    for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
  }

  int listening_ = -1;
  std::string address_;
  // Written by the serving thread and read by the test's thread, hence atomic. Only serve() writes
  // most_, so its separate load and store cannot lose an update.
  std::atomic<int> accepted_ = 0, most_ = 0;
  std::jthread thread_;
};

}  // namespace

// Builds a CheckResult by hand and compares the text exactly, with no network involved. The time
// zone is fixed first because the expected times are local ones.
TEST(CheckReport, WholeTextInLocalTime) {
  // London has both offsets the rows need: in February it is on UTC, so 14:05:09Z stays 14:05:09,
  // and in July it is an hour ahead. tzset makes the C library take up the change.
  setenv("TZ", "Europe/London", 1);
  tzset();
  client::CheckResult r;
  r.hello.Board = "Harbour Light";
  r.hello.Version = "2.4.1";
  r.hello.Protocol = "sorvanta-monitor/1";
  // The report gives only the number of kinds, so ten empty entries are enough for "10 kinds of
  // alert".
  r.hello.Types.resize(10);
  // The July row crosses midnight: 23:30 at -02:00 is 01:30 UTC on 2 July, shown as 02:30:00 with
  // the fraction dropped. A time that cannot be parsed is printed as it came. Kinds are padded to
  // 16 characters plus a space: "événement_市" is 11 characters but 15 bytes, so it gets six
  // spaces, where counting bytes would give two.
  r.alerts = {
      {"1-0", "2026-02-03T14:05:09Z", "web_visit", "Ann logged in on the web", "", ""},
      {"2-0", "2026-07-01T23:30:00.25-02:00", "a_type_longer_than_sixteen", "Long kind", "", ""},
      {"3-0", "not a time", "notice", "Odd time", "", ""},
      {"4-0", "2026-02-03T14:05:09Z", "événement_市", "Padded by characters", "", ""},
      {"5-0", "2026-02-03T14:05:09Z", std::string(45, 'k') + "é", "Never cut", "", ""},
  };
  EXPECT_EQ(program::checkReport("bbs.example", r),
            "Connected to Harbour Light (Sorvanta 2.4.1) at bbs.example, protocol sorvanta-monitor/1.\n"
            "The board reports 10 kinds of alert.\n"
            "Its last 5:\n"
            "  Feb 3 14:05:09  web_visit        Ann logged in on the web\n"
            "  Jul 2 02:30:00  a_type_longer_than_sixteen Long kind\n"
            "  not a time  notice           Odd time\n"
            "  Feb 3 14:05:09  événement_市      Padded by characters\n"
            "  Feb 3 14:05:09  " + std::string(45, 'k') + "é Never cut\n");
  r.alerts.clear();
  EXPECT_EQ(program::checkReport("bbs.example", r),
            "Connected to Harbour Light (Sorvanta 2.4.1) at bbs.example, protocol sorvanta-monitor/1.\n"
            "The board reports 10 kinds of alert.\n"
            "It holds no alerts yet.\n");
  // An error replaces the whole report, even though hello is still filled in from before.
  r.error = base::Error("No answer from the board within 15s");
  EXPECT_EQ(program::checkReport("bbs.example", r), "Could not connect to bbs.example: No answer from the board within 15s\n");

  // Board words reach a terminal: escape codes and line breaks arrive escaped, long words cut.
  r.error.reset();
  // ESC ]0; up to BEL is the sequence that sets a terminal's window title. Printed raw it would
  // act on the terminal, so the report must show it as visible characters.
  r.hello.Board = "\x1b]0;owned\x07Harbour";
  // The CR LF followed by a well-formed row would look like a second alert if it were printed raw;
  // the 600 x's make the text long enough to be cut.
  r.alerts = {{"1-0", "2026-02-03T14:05:09Z", "notice", "ok\r\n  Feb 3 00:00:00  sysop_mail       forged" + std::string(600, 'x'), "", ""}};
  auto report = program::checkReport("bbs.example", r);
  EXPECT_TRUE(report.starts_with("Connected to \\x1b]0;owned\\aHarbour (Sorvanta")) << report;
  EXPECT_NE(report.find("  notice           ok\\r\\n  Feb 3 00:00:00  sysop_mail       forgedxxx"), std::string::npos) << report;
  EXPECT_NE(report.find("xxx\u2026\n"), std::string::npos) << report;
  // Four line ends: the connection, the number of kinds, the "Its last" heading and the single
  // alert.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << "no line of the board's own";
  // The environment belongs to the whole test process, so the zone is removed again before other
  // tests run.
  unsetenv("TZ");
  tzset();
}

// Runs through the three exit statuses: 0 for a board that answers, 1 for one that refuses, 2 for
// one not set up.
TEST(CheckProgram, ExitStatusesAgainstARealBoard) {
  boardsim::Options so;
  so.preload = 8;
  boardsim::Server sim(so);
  TempDir dir;

  // The trailing slash is deliberate: the report has to repeat the address as it was configured.
  configure(dir, sim.address() + "/", "demo-token");
  auto ok = run({kBin, "-config", dir.path(), "-check", "-tray"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_TRUE(ok.out.starts_with("Connected to Harbour Light (Sorvanta 2.4.1) at " + sim.address() + "/, protocol "
                                 "sorvanta-monitor/1.\nThe board reports 10 kinds of alert.\nIts last 5:\n"))
      << ok.out;
  // Three heading lines and five alerts: the board holds 8, but only the newest 5 are listed.
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 8);
  EXPECT_EQ(sim.seen().back().userAgent, "sorvanta-monitor/0.1.0");

  configure(dir, sim.address(), "wrong");
  auto refused = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Could not connect to " + sim.address() +
                             ": The board did not accept the token. It may have been revoked or mistyped; paste a "
                             "new one in Settings (the board said: token revoked or unknown)\n");

  configure(dir, sim.address(), "");
  // The count is taken after the two earlier runs, so the comparison below sees only what the run
  // without a token adds.
  int before = sim.connections();
  auto unset = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(unset.status, 2);
  EXPECT_EQ(unset.out, "Not set up yet: run the monitor and give it the board's address and a token in Settings.\n");
  EXPECT_EQ(sim.connections(), before) << "nothing is connected";
}

// -check speaks the desktop's language (LANGUAGE over LC_MESSAGES over LANG), whole sentences with
// the board's words inside them; in the C locale it is the English that scripts know.
TEST(CheckProgram, InTheDesktopsLanguage) {
  boardsim::Options so;
  so.preload = 8;
  boardsim::Server sim(so);
  TempDir dir;
  configure(dir, sim.address(), "demo-token");
  // The emptied variables override whatever the test's own environment holds; an inherited
  // LC_ALL=C would turn the German off.
  std::map<std::string, std::string> german = {{"LANGUAGE", "de"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""},
                                                {"LANG", "C.UTF-8"}};
  auto ok = run({kBin, "-config", dir.path(), "-check"}, german);
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_TRUE(ok.out.starts_with("Verbunden mit Harbour Light (Sorvanta 2.4.1) unter " + sim.address() +
                                 ", Protokoll sorvanta-monitor/1.\nDas Board nennt 10 Meldungsarten.\nDie neuesten 5:\n"))
      << ok.out;

  configure(dir, sim.address(), "wrong");
  auto refused = run({kBin, "-config", dir.path(), "-check"}, german);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Keine Verbindung zu " + sim.address() +
                             ": Das Board hat den Token nicht angenommen. Er wurde vielleicht widerrufen oder falsch "
                             "eingegeben; fügen Sie in den Einstellungen einen neuen ein (das Board sagte: token revoked "
                             "or unknown)\n");
  // With LANGUAGE and LC_ALL empty, LC_MESSAGES is the first variable with a say and must win over
  // LANG. The token is still the wrong one, so the status is 1 in any language.
  auto portuguese = run({kBin, "-config", dir.path(), "-check"},
                        {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "C.UTF-8"}});
  EXPECT_EQ(portuguese.status, 1);
  // Asks the C library of the test process whether the locale exists, then puts the category back
  // to C. Without the locale only the exit status is checked.
  if (std::setlocale(LC_MESSAGES, "pt_BR.UTF-8")) {  // only where that locale is installed
    std::setlocale(LC_MESSAGES, "C");
    EXPECT_TRUE(portuguese.out.starts_with("Não foi possível conectar a ")) << portuguese.out;
  }
  std::string english = "Could not connect to " + sim.address() +
                        ": The board did not accept the token. It may have been revoked or mistyped; paste a new one "
                        "in Settings (the board said: token revoked or unknown)\n";
  // LC_ALL set to C or POSIX switches translation off altogether, so the German asked for in
  // LANGUAGE must have no effect.
  for (const char* c : {"C", "POSIX"}) {
    auto plain = run({kBin, "-config", dir.path(), "-check"}, {{"LANGUAGE", "de"}, {"LC_ALL", c}});
    EXPECT_EQ(plain.out, english) << c;
  }
  auto british = run({kBin, "-config", dir.path(), "-check"}, {{"LANGUAGE", "en_GB:en"}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(british.out, english);
}

// The same board is checked twice, and only the environment differs: SSL_CERT_FILE, which OpenSSL
// reads for its default authorities, turns the refusal into a success with no change to
// config.json.
TEST(CheckProgram, OverTLSWithTheSystemsWayOfAddingTrust) {
  const auto& c = testsupport::certs();
  boardsim::Options so;
  so.certFile = c.goodCert;
  so.keyFile = c.goodKey;
  boardsim::Server sim(so);
  TempDir dir;
  configure(dir, sim.address(), "demo-token");
  auto untrusted = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.out.find("The board's certificate is not signed by anyone this computer trusts"), std::string::npos);
  auto trusted = run({kBin, "-config", dir.path(), "-check"}, {{"SSL_CERT_FILE", c.ca}});
  EXPECT_EQ(trusted.status, 0) << trusted.out;
  EXPECT_NE(trusted.out.find("It holds no alerts yet."), std::string::npos);
}

// A board's own certificate: -check says its fingerprint, for a script user to compare and write
// into config.json; with it there, the board is taken; a certificate that changed is refused.
TEST(CheckProgram, APinnedCertificate) {
  const auto& c = testsupport::certs();
  boardsim::Options so;
  so.certFile = c.selfCert;
  so.keyFile = c.selfKey;
  boardsim::Server sim(so);
  TempDir dir;
  std::string digits = testsupport::fingerprint(c.selfCert);
  // Like configure(), but with a "certificate" entry. The pin is written with a "sha256:" prefix,
  // while the program's messages print the digits alone.
  auto write = [&](const std::string& pin) {
    testsupport::writeFile(dir / "config.json", R"({"board":")" + sim.address() + R"(","token":"demo-token",)" +
                                                    R"("certificate":")" + pin + R"("})");
  };
  configure(dir, sim.address(), "demo-token");
  auto untrusted = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(untrusted.out, "Could not connect to " + sim.address() +
                               ": The board's certificate is not signed by anyone this computer trusts; the board's "
                               "certificate has the SHA-256 fingerprint " + digits + "\n");
  write("sha256:" + digits);
  auto pinned = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(pinned.status, 0) << pinned.out;
  EXPECT_NE(pinned.out.find("It holds no alerts yet."), std::string::npos);
  // The board keeps its certificate and the pin changes instead, which looks the same to the
  // program. The message must name the fingerprint the board presents now (digits), not the one in
  // the file.
  write("sha256:" + testsupport::fingerprint(c.goodCert));
  auto changed = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out, "Could not connect to " + sim.address() +
                             ": The board's certificate has changed since you trusted it: trust the new one in Settings "
                             "if the board got a new certificate; otherwise someone may be in between; the board's "
                             "certificate has the SHA-256 fingerprint " + digits + "\n");
  EXPECT_EQ(sim.connections(), 1) << "only the pinned check's request reached the board";
}

// An address given https:// (or no scheme, which means https://) for a board without TLS.
TEST(CheckProgram, APlainBoardGivenAsHTTPS) {
  boardsim::Server sim({});
  TempDir dir;
  std::string address = "https://127.0.0.1:" + std::to_string(sim.port());
  configure(dir, address, "demo-token");
  auto r = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not connect to " + address +
                       ": The board answered without TLS: if its address starts with http://, write it so\n");
  // The plain board receives a TLS greeting rather than an HTTP request, and that does not count
  // as a connection.
  EXPECT_EQ(sim.connections(), 0);
}

// Drives the simulator as a separate program over its standard streams, then checks it with the
// real monitor.
TEST(BoardSimProgram, ServesUntilToldToStop) {
  TempDir dir;
  testsupport::Spawned sim({SORVANTA_BOARD_SIM, "--preload", "2", "--token", "t0k"});
  std::string line = sim.readLine();
  ASSERT_TRUE(line.starts_with("listening on http://127.0.0.1:")) << line;
  // Drops "listening on ", which is 13 characters, and leaves the address.
  std::string address = line.substr(13);
  configure(dir, address, "t0k");
  sim.write("alert sysop_mail Mail from Ann: hello\n");
  // Two alerts were preloaded, so the new one is 3-0. Waiting for this reply also orders the
  // steps: the board has taken the alert before the check asks for it.
  EXPECT_EQ(sim.readLine(), "3-0");
  auto r = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("sysop_mail       Mail from Ann: hello\n"), std::string::npos) << r.out;
  auto help = run({SORVANTA_BOARD_SIM, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--refuse STATUS"), std::string::npos);
}

// Several boards: each report under its name (else its address), in their order, and one board that is
// not well is the status of the whole check.
TEST(CheckProgram, EveryBoardInTurnAndTheWorstStatus) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server main(so), second(so), third(so);
  TempDir dir;
  // The first board sits at the top level of the config and the others in "boards". The second is
  // given no name, so its report must be headed by its address.
  auto write = [&](const std::string& secondToken, const std::string& last) {
    testsupport::writeFile(dir / "config.json", R"({"board":")" + main.address() + R"(","token":"demo-token","name":"main",
      "boards":[{"board":")" + second.address() + R"(","token":")" + secondToken + R"("},)" + last + "]}");
  };
  // The third board: nothing listens on its port.
  std::string gone;
  {
    // Starting a board and letting it go out of scope yields a port that was free a moment ago and
    // now refuses connections.
    boardsim::Server stopped(so);
    gone = stopped.address();
  }
  write("demo-token", R"({"board":")" + gone + R"(","token":"t","name":"gone"})");
  auto r = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::string good = "The board reports 10 kinds of alert.\nIts last 2:\n";
  auto at = [&](const std::string& s) { return r.out.find(s); };
  // Position 0 shows that the first report has no blank line before it; the later ones are
  // searched for with one.
  EXPECT_EQ(at("main\nConnected to Harbour Light (Sorvanta 2.4.1) at " + main.address() + ", protocol "), 0u) << r.out;
  ASSERT_NE(at("\n\n" + second.address() + "\nConnected to Harbour Light (Sorvanta 2.4.1) at " + second.address()),
            std::string::npos) << r.out;
  ASSERT_NE(at("\n\ngone\nCould not connect to " + gone + ": "), std::string::npos) << r.out;
  EXPECT_LT(at(second.address() + "\nConnected"), at("gone\n"));
  // Two good reports of six lines (name, connection, kinds, heading, two alerts), two lines for
  // the board that is gone, and two blank lines between the three reports: 16.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 * 6 + 2 + 2) << r.out;

  // Every board well: 0; one not set up: that status, the others still checked.
  write("demo-token", R"({"board":")" + third.address() + R"(","token":"demo-token"})");
  EXPECT_EQ(run({kBin, "-config", dir.path(), "-check"}).status, 0);
  write("", R"({"board":")" + third.address() + R"(","token":"demo-token"})");
  auto unset = run({kBin, "-config", dir.path(), "-check"});
  EXPECT_EQ(unset.status, 2) << unset.out;
  EXPECT_NE(unset.out.find(second.address() + "\nNot set up yet: "), std::string::npos) << unset.out;
  EXPECT_NE(unset.out.find(third.address() + "\nConnected to"), std::string::npos) << unset.out;
}

// Boards checked side by side, never more than the bound at once, each report printed whole in
// the boards' order however long the checks before it took.
TEST(CheckBoards, SideBySideBoundedAndInTheBoardsOrder) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server good(so);
  SilentBoard silent;
  enum Kind { Silent, Good, Unset };
  // The order is chosen to strain the printing: g7 answers quickly and can be done while s5 is
  // still waiting out its limit, yet its report must come after those of s5 and u6.
  const std::pair<const char*, Kind> listed[] = {{"s1", Silent}, {"s2", Silent}, {"s3", Silent}, {"g4", Good},
                                                 {"s5", Silent}, {"u6", Unset},  {"g7", Good},   {"s8", Silent}};
  std::vector<config::BoardSettings> boards;
  // The board without a token gets the silent board's address, so a connection made for it by
  // mistake would show in accepted().
  for (auto [name, kind] : listed)
    boards.push_back({kind == Good ? good.address() : silent.address(), kind == Unset ? "" : "demo-token", name});
  program::CheckPlan plan;
  plan.atOnce = 3;
  plan.dial = 2s;
  std::vector<std::string> printed;
  int status = program::checkBoards(boards, plan, [&](const std::string& report) { printed.push_back(report); });

  // Silent boards alone would give 1; the one not set up raises the status of the whole check to
  // 2.
  EXPECT_EQ(status, 2);
  ASSERT_EQ(printed.size(), std::size(listed));
  for (size_t i = 0; i < printed.size(); ++i) {
    auto [name, kind] = listed[i];
    // Each report after the first brings its own leading blank line, so the caller can print the
    // strings one after another as they come.
    std::string head = (i > 0 ? "\n" : "") + std::string(name) + "\n";
    if (kind == Silent)
      EXPECT_EQ(printed[i], head + "Could not connect to " + silent.address() + ": No answer from the board within 2s\n");
    else if (kind == Unset)
      EXPECT_EQ(printed[i], head + "Not set up yet: run the monitor and give it the board's address and a token in Settings.\n");
    else
      EXPECT_TRUE(printed[i].starts_with(head + "Connected to Harbour Light (Sorvanta 2.4.1) at " + good.address()))
          << printed[i];
  }
  // One connection for each of s1, s2, s3, s5 and s8. A sixth would mean u6 had been dialled or a
  // silent board tried twice.
  EXPECT_EQ(silent.accepted(), 5);
  // The first three are silent and dialled together: all three are held open until the limit.
  EXPECT_EQ(silent.mostAtOnce(), 3);
}

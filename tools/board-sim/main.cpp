// board-sim on the command line: a demo board for the monitor, and a misbehaving one on request.
// It prints "listening on ADDRESS" once it is ready, then takes commands on standard input.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "sim.h"

namespace {

// The values in parentheses repeat the defaults of Options in sim.h, so a default changed there
// has to be changed here too.
const char* kUsage = R"(Usage: board-sim [options]
A Sorvanta board's monitor stream, for trying out and testing the monitor.

  --listen HOST:PORT     where to listen (127.0.0.1:0: any free port)
  --token TOKEN          the bearer token it accepts (demo-token)
  --name NAME            the board's name in its hello (Harbour Light)
  --version TEXT         the board software's version (2.4.1)
  --protocol TEXT        the protocol it claims (sorvanta-monitor/1)
  --prefix PATH          serve under a path, e.g. /bbs
  --cert FILE --key FILE serve TLS with this certificate chain and key
  --keep N               alerts it keeps (2000)
  --preload N            alerts stored before anyone connects (0)
  --preload-hours H      spread the preloaded alerts over the H hours before the start, busiest in
                         the evening (0: all from the start)
  --rate R               live alerts per second, on average (0)
  --idle SECONDS         longest quiet before a keep-alive message (20)
Faults, for every connection:
  --refuse STATUS[:BODY] answer the upgrade with this HTTP status and body
  --close-after N:CODE[:REASON]  close with this status after N messages
  --silent-after N       send nothing after N messages (0: no hello)
  --drop-after N         drop the TCP connection after N messages
  --binary-after N       send a binary message after N messages
  --oversize-after N     send a message of 1 MiB + 1 byte after N messages
  --duplicates           send every live alert twice, then the one before it again
  --error-before-catch-up TEXT   send an error message before caught_up
  --fragment BYTES       send every message in frames of BYTES, with a ping after the first
  --trickle-after N      send message N+1 a byte every 50 ms, then nothing
Hostile boards:
  --kinds JSON           the hello's list of kinds, as raw JSON
  --hold-open            send a refusal without a length and keep the connection open
  --ignore-close         never answer the monitor's close
  --garbled-close        answer the monitor's close with a frame no client can read
  --endless-replay BYTES answer a resume with alerts of BYTES of text, never catching up
  --error-flood BYTES    after the catch-up, error messages of BYTES with escape codes, without end
  --raw HEX              send these bytes after the upgrade's answer, as they are, and nothing else
  --upgrade-header LINE  add this header line ("Name: value") to the upgrade's answer
  --split-at N[,N...]    cut what follows the upgrade's answer at these offsets into separate writes
  --split-pause MS       the pause between those writes (30)

Commands on standard input, one a line:
  alert TYPE TEXT...     store and send one alert
  linked TYPE PATH TEXT...  the same, with its page on the board (/users/ann)
  alerts N               N alerts of random kinds
  flood N                N alerts as fast as they can go
  drop | close CODE [REASON] | restart SECONDS | forget N | restore N
  send JSON              a raw message to every connection
  seen                   the Authorization of every request so far, one a line, then "seen N"
  quit
)";

// Two digits make one byte: "0a0d" gives the bytes 10 and 13. An odd count throws, which main
// turns into an error message and exit status 2.
std::string fromHex(const std::string& hex) {
  if (hex.size() % 2) throw std::runtime_error("--raw takes an even number of hex digits");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Splits at the last colon, so a host with colons of its own stays whole: "::1:8080" gives "::1"
// and 8080. Without a colon it returns false and leaves both outputs alone; a port that does not
// begin with a number throws from stoi.
bool splitHostPort(const std::string& s, std::string& host, uint16_t& port) {
  auto colon = s.rfind(':');
  if (colon == std::string::npos) return false;
  host = s.substr(0, colon);
  port = static_cast<uint16_t>(std::stoi(s.substr(colon + 1)));
  return true;
}

}  // namespace

// Reads every option before anything starts, then serves while this thread handles commands. The
// exit status is 2 for a bad command line, 1 when the server cannot start or a command fails, and
// 0 after help or quit.
int main(int argc, char** argv) {
  boardsim::Options opt;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Captures i by reference and moves it on, so the loop does not take the value for an
      // option. The value is taken as it is, even if it begins with a dash.
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
        return argv[++i];
      };
      // Options are handled in order: a bad one before --help still fails, and those after it are
      // never looked at.
      if (a == "-h" || a == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (a == "--listen") {
        // The host goes to make_address later, so it has to be a numeric address; a name fails
        // when the server starts.
        if (!splitHostPort(next(), opt.host, opt.port)) throw std::runtime_error("--listen takes HOST:PORT");
      } else if (a == "--token") opt.token = next();
      else if (a == "--name") opt.name = next();
      else if (a == "--version") opt.version = next();
      else if (a == "--protocol") opt.protocol = next();
      else if (a == "--prefix") opt.pathPrefix = next();
      else if (a == "--cert") opt.certFile = next();
      else if (a == "--key") opt.keyFile = next();
      else if (a == "--keep") opt.keep = std::stoul(next());
      else if (a == "--preload") opt.preload = std::stoi(next());
      else if (a == "--preload-hours") opt.preloadHours = std::stoi(next());
      else if (a == "--rate") opt.rate = std::stod(next());
      else if (a == "--idle") opt.idle = std::chrono::milliseconds(static_cast<int64_t>(std::stod(next()) * 1000));
      else if (a == "--refuse") {
        // Only the first colon splits, so the body may hold more of them. Without one, find gives
        // npos and substr takes the whole value as the status.
        std::string v = next();
        auto colon = v.find(':');
        opt.refuseStatus = std::stoi(v.substr(0, colon));
        if (colon != std::string::npos) opt.refuseBody = v.substr(colon + 1);
      } else if (a == "--close-after") {
        // In "3:1008:go: now" c1 is 1 and c2 is 6, so the code is the 6 - 1 - 1 = 4 characters
        // "1008" and the reason is "go: now". Without a second colon the code runs to the end and
        // the reason stays empty.
        std::string v = next();
        auto c1 = v.find(':');
        if (c1 == std::string::npos) throw std::runtime_error("--close-after takes N:CODE[:REASON]");
        auto c2 = v.find(':', c1 + 1);
        opt.closeAfter = std::stoi(v.substr(0, c1));
        opt.closeCode = std::stoi(v.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1));
        if (c2 != std::string::npos) opt.closeReason = v.substr(c2 + 1);
      } else if (a == "--silent-after") opt.silentAfter = std::stoi(next());
      else if (a == "--drop-after") opt.dropAfter = std::stoi(next());
      else if (a == "--binary-after") opt.binaryAfter = std::stoi(next());
      else if (a == "--oversize-after") opt.oversizeAfter = std::stoi(next());
      else if (a == "--duplicates") opt.duplicates = true;
      else if (a == "--error-before-catch-up") opt.errorBeforeCatchUp = next();
      else if (a == "--fragment") opt.fragment = std::stoul(next());
      else if (a == "--trickle-after") opt.trickleAfter = std::stoi(next());
      else if (a == "--kinds") opt.kinds = next();
      else if (a == "--hold-open") opt.holdOpen = true;
      else if (a == "--ignore-close") opt.ignoreClose = true;
      else if (a == "--garbled-close") opt.garbledClose = true;
      else if (a == "--endless-replay") opt.endlessReplay = std::stoul(next());
      else if (a == "--error-flood") opt.errorFlood = std::stoul(next());
      else if (a == "--raw") opt.raw = fromHex(next());
      else if (a == "--upgrade-header") opt.upgradeHeaders += next() + "\r\n";
      else if (a == "--split-at") {
        std::string v = next();
        for (size_t at = 0; at < v.size();) {
          // For "5,12" the first round takes "5" and moves to 2; the second finds no comma, takes
          // "12" and moves to 5, past the end. Without the min, npos + 1 would wrap to 0 and the
          // loop would start over for ever.
          size_t comma = std::min(v.find(',', at), v.size());
          opt.splitAt.push_back(std::stoul(v.substr(at, comma - at)));
          at = comma + 1;
        }
      } else if (a == "--split-pause") opt.splitPause = std::chrono::milliseconds(std::stoi(next()));
      else throw std::runtime_error("unknown option " + a + " (try --help)");
    }
  } catch (const std::exception& e) {
    // Gets the messages thrown above and also what stoi, stoul and stod throw for a value that is
    // no number.
    std::fprintf(stderr, "board-sim: %s\n", e.what());
    return 2;
  }
  // True when just one of the two is set. The server looks at certFile alone to choose TLS, so a
  // lone key would be passed over and plain HTTP served.
  if (opt.certFile.empty() != opt.keyFile.empty()) {
    std::fputs("board-sim: --cert and --key go together\n", stderr);
    return 2;
  }
  // A write to a pipe or socket whose other end is gone then returns an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // When the constructor returns, the port is bound and the preloaded alerts are stored, so the
    // address printed next can be used at once. A port in use or an unreadable certificate throws
    // to the handler at the bottom.
    boardsim::Server server(opt);
    std::printf("listening on %s\n", server.address().c_str());
    // Into a pipe, stdout is held in a buffer; a program waiting for this line would not see it
    // without the flush.
    std::fflush(stdout);
    std::string line;
    bool quit = false;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd == "quit") {
        // Leaving the loop by quit skips the endless wait below, so the server's destructor runs
        // and ends the connections.
        quit = true;
        break;
      }
      if (cmd == "alert" || cmd == "linked") {
        std::string type, link, text;
        in >> type;
        // For "alert" the link stays empty, and the stored message then has no link field. "linked
        // mail /users/ann Hello there" gives the type "mail", the link "/users/ann" and the text
        // "Hello there".
        if (cmd == "linked") in >> link;
        std::getline(in >> std::ws, text);
        std::printf("%s\n", server.addAlert(type, text, link).c_str());
      } else if (cmd == "alerts" || cmd == "flood" || cmd == "forget" || cmd == "restart" || cmd == "restore") {
        // A double, so that "restart 0.5" means 500 ms; the counts are cut to whole numbers.
        // Without a number n is 0: nothing is added or forgotten, but restore empties the store
        // and restart listens again at once.
        double n = 0;
        in >> n;
        if (cmd == "alerts") server.addAlerts(static_cast<int>(n));
        if (cmd == "flood") server.flood(static_cast<int>(n));
        if (cmd == "forget") server.forget(static_cast<size_t>(n));
        if (cmd == "restore") server.restore(static_cast<size_t>(n));
        if (cmd == "restart") server.restart(std::chrono::milliseconds(static_cast<int64_t>(n * 1000)));
      } else if (cmd == "drop") {
        server.dropAll();
      } else if (cmd == "close") {
        // Stays 1000 for a bare "close", since reading at the end of the line leaves the variable
        // untouched.
        int code = 1000;
        std::string reason;
        in >> code;
        std::getline(in >> std::ws, reason);
        server.closeAll(code, reason);
      } else if (cmd == "seen") {
        // A copy, so printing holds no lock. The count comes last and tells a reading program that
        // the list is complete.
        auto all = server.seen();
        for (const auto& s : all) std::printf("authorization %s\n", s.authorization.c_str());
        std::printf("seen %zu\n", all.size());
      } else if (cmd == "send") {
        std::string json;
        // The rest of the line goes out unparsed, so broken JSON can be sent on purpose.
        std::getline(in >> std::ws, json);
        server.sendAll(json);
      } else if (!cmd.empty()) {
        // Goes to stderr, so stdout carries only answers; the loop then carries on with the next
        // line.
        std::fprintf(stderr, "board-sim: unknown command %s\n", cmd.c_str());
      }
      std::fflush(stdout);
    }
    // Without commands (standard input closed at once, as in the demo), run until killed.
    while (!quit) pause();
  } catch (const std::exception& e) {
    // Exceptions thrown on the server's thread inside a call come here too, since the future hands
    // them on to this thread.
    std::fprintf(stderr, "board-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

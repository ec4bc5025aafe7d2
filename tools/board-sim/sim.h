#pragma once
// board-sim: a board's monitor stream, for tests, benchmarks and the demo. It speaks the board's
// side of the protocol (hello, resume, replay, caught_up, gap, live alerts, keep-alive messages),
// checks the bearer token, can serve TLS, and can misbehave in the ways real boards and proxies
// do. Everything runs on one thread of its own; the methods may be called from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  std::string token = "demo-token";
  std::string name = "Harbour Light";
  std::string version = "2.4.1";
  std::string protocol = "sorvanta-monitor/1";
  std::string pathPrefix;  // the board lives under this path, e.g. "/bbs"
  std::string certFile, keyFile;  // both set: serve TLS
  size_t keep = 2000;      // stored alerts
  int preload = 0;         // alerts stored before anyone connects
  int preloadHours = 0;    // spread over this many hours before the start, busiest in the evening (0: all now)
  double rate = 0;         // live alerts per second, on average
  std::chrono::milliseconds idle{20000};  // longest quiet before a keep-alive message
  bool helloTypes = true;  // list the ten kinds in the hello
  bool stamp = false;      // put the monotonic clock's nanoseconds at sending into each alert's details
                           // ("sent_ns"), for measuring latency in the same process

  // Faults, applied to each new connection. Counts are of messages sent on that connection.
  int refuseStatus = 0;  // answer the upgrade with this HTTP status and refuseBody
  std::string refuseBody;
  int closeAfter = -1;  // close with closeCode and closeReason after this many messages
  int closeCode = 1000;
  std::string closeReason;
  int silentAfter = -1;    // send nothing more after this many (0: not even the hello)
  int dropAfter = -1;      // drop the TCP connection after this many
  int binaryAfter = -1;    // send one binary message after this many
  int oversizeAfter = -1;  // send one text message of 1 MiB + 1 byte after this many
  bool duplicates = false; // send every live alert twice, then the one before it again
  std::string errorBeforeCatchUp;  // send an error message with these words before caught_up
  size_t fragment = 0;     // send every message in frames of this many bytes, a ping after the first
  int trickleAfter = -1;   // send the message after this many one byte at a time, 50 ms apart, then nothing

  // Hostile boards. Each sends as fast as the connection takes it, and no faster.
  std::string kinds;           // the hello's list of kinds as raw JSON, in place of the ten
  bool holdOpen = false;       // a refusal goes out without a length, and the connection stays open
  bool ignoreClose = false;    // a close from the monitor is never answered
  bool garbledClose = false;   // a close from the monitor is answered with a frame no client can read
  size_t endlessReplay = 0;    // answer a resume with alerts of this many bytes of text, never catching up
  size_t errorFlood = 0;       // after the catch-up, error messages of this many bytes, without end

  // Hand-made boards, for trying a client's WebSocket by the book. raw goes out after the upgrade's
  // answer, byte for byte, in place of the hello and everything after it (a resume is then not
  // answered; a close is). upgradeHeaders are header lines ("Name: value\r\n") added to the answer.
  std::string raw;
  std::string upgradeHeaders;
  // The bytes after the upgrade's answer go out in pieces cut at these offsets (ascending, counted
  // from the first byte after the answer), splitPause apart; the first piece goes out in one write
  // with the answer, as from a proxy that joins writes.
  std::vector<size_t> splitAt;
  std::chrono::milliseconds splitPause{30};
};

// What one connection showed the board.
struct Seen {
  std::string authorization;
  std::string userAgent;
  std::vector<std::string> resumes;
  std::vector<std::pair<int, std::string>> closes;  // close frames received: status, reason
  int pongs = 0;
};

class Server {
 public:
  explicit Server(Options opt);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;
  // The board's address, as a sysop would type it: http(s)://127.0.0.1:PORT[/prefix].
  std::string address() const;

  // Stores an alert and sends it to every connection that has caught up; gives its identifier.
  std::string addAlert(const std::string& type, const std::string& text, const std::string& link = "");
  // n alerts of random kinds with realistic texts.
  void addAlerts(int n);
  // n alerts as fast as the connections take them.
  void flood(int n);
  // A raw text message to every connection that has caught up.
  void sendAll(const std::string& json);
  void dropAll();
  void closeAll(int code, const std::string& reason);
  // Goes away (close 1001, stops listening) and comes back on the same port after `down`,
  // keeping its store.
  void restart(std::chrono::milliseconds down);
  // Forgets the oldest n stored alerts, as a board does when its store is full.
  void forget(size_t n);
  // Goes back to its oldest n alerts, as a board restored from a backup: the next identifiers are
  // lower than some it sent before.
  void restore(size_t n);
  void update(const std::function<void(Options&)>& change);

  std::vector<Seen> seen() const;
  int connections() const;  // upgrade requests received so far, refused ones included
  std::string newest() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace boardsim

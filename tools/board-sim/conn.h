#pragma once
// One connection, plain or TLS. Everything after the upgrade is framed by hand so that many
// messages go out in one write and faults can be exact.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>
#include <string>

#include "board.h"

namespace boardsim {

namespace beast = boost::beast;
namespace http = beast::http;

struct Conn : std::enable_shared_from_this<Conn> {
  Board& srv;
  beast::tcp_stream tcpStream;
  std::unique_ptr<ssl::stream<beast::tcp_stream&>> tlsStream;
  beast::flat_buffer httpBuffer;
  http::request<http::string_body> req;
  std::string in;  // unread frame bytes
  std::string pending, inflight;
  // Bytes held back while the stream is being cut into pieces (opt.splitAt).
  bool splitting = false;
  bool pausing = false;
  std::string held;
  size_t heldFrom = 0;  // the offset in the stream of held's first byte
  size_t nextCut = 0;   // into opt.splitAt
  bool writing = false;
  bool live = false;
  bool upgraded = false;
  bool closing = false;  // a close frame went out: send nothing more
  bool dead = false;
  bool silent = false;
  int sent = 0;
  size_t seenIndex = 0;
  std::function<void()> refill;  // a hostile board's endless messages
  Options opt;  // the faults in force when this connection came
  net::steady_timer idle;
  char readBuf[65536];

  Conn(Board& s, tcp::socket sock);
  void start();
  // One message, with the connection's faults applied in front of it.
  void send(const std::string& json);
  void closeWith(int code, const std::string& reason);
  void deliver(const Stored& s, const Stored* previous);
  void kill();

 private:
  template <class F>
  void withStream(F&& f) {
    if (tlsStream)
      f(*tlsStream);
    else
      f(tcpStream);
  }
  void readRequest();
  void onRequest();
  void respond(int status, const std::string& body, const std::string& type);
  void endless(std::function<std::string()> make);
  void armIdle();
  void queue(std::string bytes);
  void release();
  void flush();
  void finish();
  void readFrames();
  void parseFrames();
  void onText(const std::string& text);
  void trickle(std::string bytes);
};

}  // namespace boardsim

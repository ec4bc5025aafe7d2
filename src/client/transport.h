#pragma once
// The WebSocket connection behind a small non-template interface, so that Beast and Asio are
// compiled in the few files of the link that need them, not in its users. One Transport serves one
// Run or Check, on one thread; cancel() may come from any thread and ends the current and every
// later wait at once.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/certificate.h"

namespace client::detail {

// What went wrong on the network, sorted into the classes that the failure sentences need.
struct NetError {
  enum Class {
    Other,
    NoSuchHost,   // the name does not exist
    Lookup,       // any other name-lookup error
    Refused,
    Unreachable,  // network or host
    Reset,        // reset or aborted
    Untrusted,    // certificate from an authority this computer does not trust
    WrongName,    // certificate for other names
    BadCert,      // certificate otherwise invalid
    TimedOut,
    Closed,       // the board closed the stream with a status
    NotUTF8,      // the board sent text that is not UTF-8, and the connection was failed for it
    NotTLS,       // a TLS handshake was answered by something that does not speak TLS (plain HTTP)
    CutInTLS,     // the connection ended in the middle of the TLS handshake
    Changed,      // the board's certificate is not the one pinned for it, nor trusted by this computer
    Cancelled,
  };
  Class cls = Other;
  std::string text;       // the whole error text
  std::string innermost;  // the innermost error's own text
  std::string host;       // the board's host name, for lookup sentences
  int closeCode = 0;
};

// What a dial or a read came to.
struct Outcome {
  enum What {
    Done,     // dialled; or read a text message, in data
    Binary,   // read a message that is not text
    Refused,  // the board answered the upgrade with another HTTP status
    Silent,   // nothing within the limit: no answer to the dial, no message to the read
    Failed,   // the connection failed, or the wait was cancelled: see error
  } what = Failed;
  // A read's message, where the transport keeps it: valid until its next call, and followed by
  // protocol::kDecodePadding readable bytes.
  std::string_view message;
  std::string data;  // the first 1024 bytes of the refusal's body
  int status = 0;    // the refusal's HTTP status
  NetError error;
};

class Transport {
 public:
  explicit Transport(const std::string& extraCAFile);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  void cancel();
  bool cancelled() const;
  // From any thread: ends the current wait as a cancel does (a stream waiting for a message is
  // closed properly, as closeOnCancel says), and every later one until clearInterrupt().
  void interrupt();
  bool interrupted() const;
  void clearInterrupt();
  // What a cancel does to an open stream that is waiting for a message: close it properly with
  // this status and reason (the pending read then ends). Without it the connection is cut.
  void closeOnCancel(int code, const std::string& reason);
  // From now on every wait ends, as if cancelled, once `limit` has passed; the waits then fail
  // with `why` as their error text.
  void limitTotal(std::chrono::nanoseconds limit, const std::string& why);

  // pin: "sha256:" and the digits of the one certificate accepted from this board whatever its
  // issuer or name (empty: none); any other is verified as usual.
  Outcome dial(const std::string& url, const std::string& token, const std::string& userAgent,
               std::chrono::nanoseconds limit, const std::string& pin = {});
  // The board's certificate when the last dial's handshake refused it for its issuer or its name,
  // or for not being the pinned one: the certificate of that very handshake. Empty otherwise.
  const Certificate& refused() const;
  // What came, valid until the next call. A text message's UTF-8 is for the caller to check (its
  // JSON reader does, in the same walk); when it is not UTF-8, notUTF8() fails the connection.
  const Outcome& read(std::chrono::nanoseconds limit);
  NetError notUTF8();
  std::optional<NetError> write(const std::string& text);
  // A proper close with status and reason, waited for at most a short while; after a cancel that
  // already closed the stream, it only waits for that close to finish.
  void close(int code, const std::string& reason);
  // Drop the connection at once, without a closing handshake.
  void drop();

  // Waits for d; false when cancelled first.
  bool sleep(std::chrono::nanoseconds d);
  void waitCancelled();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace client::detail

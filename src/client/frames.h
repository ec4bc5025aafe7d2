#pragma once
// The board's side of a WebSocket stream, read from bytes alone: frames are put together into
// messages, control frames are handed out as they come, and every breach of the protocol becomes
// the status the connection must be closed with. No sockets here: the transport feeds in what it
// read, and the fuzzer feeds in anything, split anywhere.
#include <cstddef>
#include <string>
#include <string_view>

namespace client::detail {

// A board's message at most; a bigger one ends the connection.
inline constexpr size_t kMaxMessage = 1 << 20;

inline constexpr const char* kMalformedFrame = "the board sent a malformed frame";
inline constexpr const char* kTooBig = "message too big";
inline constexpr const char* kNotUTF8 = "the board sent text that is not UTF-8";

struct Frame {
  enum Kind {
    More,    // the rest of a frame is still to come
    Text,    // a whole text message, valid UTF-8 (unless the reader leaves that to its caller)
    Binary,  // a whole message that is not text
    Ping,    // payload: to be answered with a pong
    Close,   // the board's close: code (1005 when it gave none) and reason in payload
    Fail,    // the connection must fail, for the reason in why
  } kind = More;
  std::string_view payload;
  int code = 0;
  // Close and Fail: the status to close with (for a close, what to answer; 0 for an empty close).
  int answer = 0;
  const char* why = nullptr;
};

class FrameReader {
 public:
  // A message made of fragments is kept with this many readable bytes after it, as the bytes
  // given to next() must be, so that either can be decoded where it lies. checkText: text that is
  // not UTF-8 fails here; without it the caller checks each text message itself, as a JSON reader
  // that validates what it reads does in the same walk over the bytes.
  explicit FrameReader(size_t padding = 0, bool checkText = true) : padding_(padding), checkText_(checkText) {}

  // Takes frames from the front of [data, data + size) until something comes of them (a whole
  // message, a ping, a close, a failure) or the rest of a frame is still to come; `used` says how
  // many bytes were taken. A message's view is into the given bytes, or into the reader for one made
  // of fragments; either holds until the next call. After a Close or a Fail nothing more is read.
  Frame next(const char* data, size_t size, size_t& used);

  // Forgets a message under way, for a new connection.
  void reset();

 private:
  Frame message(int opcode, std::string_view payload);
  size_t padding_;
  bool checkText_;
  int fragOpcode_ = 0;     // the opcode of the message in fragments, 0 when none is under way
  std::string fragments_;  // its data so far
  std::string whole_;      // the last message made of fragments
};

}  // namespace client::detail

#pragma once
// What board-sim puts on the wire and reads from it: times, JSON text, the upgrade's accept key,
// and WebSocket frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

// The current time in RFC 3339 with milliseconds, in UTC.
std::string nowRFC3339();
// s as a JSON string, quotes included.
void appendJSONText(std::string& out, std::string_view s);
// The Sec-WebSocket-Accept value for a client's key.
std::string acceptKey(const std::string& key);

// A server frame: never masked; fin is false for all but the last frame of a fragmented message.
void appendFrame(std::string& out, uint8_t opcode, std::string_view payload, bool fin = true);

// A client frame, unmasked, taken from the front of the bytes read so far.
struct Frame {
  uint8_t opcode;
  std::string payload;
};
// Nothing while the frame is incomplete; tooBig is set for one over 1 MiB, which ends the
// connection.
std::optional<Frame> takeFrame(std::string& in, bool& tooBig);

}  // namespace boardsim

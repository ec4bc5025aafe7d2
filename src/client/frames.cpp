#include "client/frames.h"

#include <simdjson.h>

#include <cstdint>

namespace client::detail {

namespace {

Frame fail(int answer, const char* why) {
  Frame f;
  f.kind = Frame::Fail;
  f.answer = answer;
  f.why = why;
  return f;
}

// The statuses a close may carry on the wire: the rest are reserved, or meant for reports only.
bool sendableCode(int code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

// The board's close, and what answers it: its own status when that may be sent, else the one for
// the breach.
Frame close(std::string_view body) {
  Frame f;
  f.kind = Frame::Close;
  if (body.empty()) {
    f.code = 1005;  // none given; answered with an empty close
    return f;
  }
  f.code = body.size() >= 2 ? (static_cast<uint8_t>(body[0]) << 8) | static_cast<uint8_t>(body[1]) : 1005;
  f.payload = body.size() > 2 ? body.substr(2) : std::string_view();
  if (body.size() == 1 || !sendableCode(f.code))
    f.answer = 1002;
  else if (!utf8(f.payload))
    f.answer = 1007;
  else
    f.answer = f.code;
  return f;
}

}  // namespace

Frame FrameReader::message(int opcode, std::string_view payload) {
  Frame f;
  if (opcode == 0x1) {
    if (checkText_ && !utf8(payload)) return fail(1007, kNotUTF8);
    f.kind = Frame::Text;
  } else {
    f.kind = Frame::Binary;
  }
  f.payload = payload;
  return f;
}

Frame FrameReader::next(const char* data, size_t size, size_t& used) {
  used = 0;
  for (;;) {
    size_t avail = size - used;
    if (avail < 2) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(data + used);
    bool fin = p[0] & 0x80;
    int opcode = p[0] & 0x0F;
    uint64_t len = p[1] & 0x7F;
    size_t at = 2;
    if (len == 126) {
      if (avail < 4) return {};
      len = (p[2] << 8) | p[3];
      at = 4;
    } else if (len == 127) {
      if (avail < 10) return {};
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
      at = 10;
    }
    // Everything wrong with a frame shows in its header, so it fails before its payload is waited
    // for. A board's frames are never masked and use no extensions.
    if ((p[0] & 0x70) || (p[1] & 0x80)) return fail(1002, kMalformedFrame);
    bool control = opcode & 0x8;
    if (control ? (!fin || len > 125 || opcode > 0xA) : opcode > 0x2) return fail(1002, kMalformedFrame);
    if (opcode == 0 ? !fragOpcode_ : (!control && fragOpcode_)) return fail(1002, kMalformedFrame);
    if (len > kMaxMessage || (opcode == 0 && fragments_.size() + len > kMaxMessage)) return fail(1009, kTooBig);
    if (avail < at + len) return {};
    std::string_view payload(data + used + at, len);
    used += at + len;
    switch (opcode) {
      case 0x1:
      case 0x2:
        if (fin) return message(opcode, payload);
        fragOpcode_ = opcode;
        fragments_.assign(payload);
        break;
      case 0x0: {
        fragments_.append(payload);
        if (!fin) break;
        whole_.swap(fragments_);
        whole_.reserve(whole_.size() + padding_);
        fragments_.clear();
        int op = fragOpcode_;
        fragOpcode_ = 0;
        return message(op, whole_);
      }
      case 0x8: return close(payload);
      case 0x9: {
        Frame f;
        f.kind = Frame::Ping;
        f.payload = payload;
        return f;
      }
      default: break;  // a pong: nothing asked for one
    }
  }
}

void FrameReader::reset() {
  fragOpcode_ = 0;
  fragments_.clear();
}

}  // namespace client::detail

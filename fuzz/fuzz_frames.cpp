// Whatever bytes a board sends, and however the network cuts them up, the frame reader gives the
// same messages, pings and closes, and the same verdict: it reads the same split at random points
// as it does whole, and one byte at a time. Text it hands out is UTF-8, no message is over the
// limit, and a close's answer is a status that may be sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/frames.h"

namespace {

using client::detail::Frame;
using client::detail::FrameReader;

struct Reading {
  std::vector<std::string> events;
  bool ended = false;  // a close or a failure
  bool operator==(const Reading&) const = default;
};

void check(bool ok) {
  if (!ok) std::abort();
}

std::string describe(const Frame& f) {
  std::string out = std::to_string(f.kind) + ":" + std::to_string(f.code) + ":" + std::to_string(f.answer) + ":";
  if (f.why) out += f.why;
  out += ":";
  out.append(f.payload);
  return out;
}

// The bytes read in pieces ending at the given offsets (and the end), kept in one buffer as the
// transport keeps them.
Reading read(std::string_view bytes, const std::vector<size_t>& ends) {
  Reading r;
  FrameReader reader(16);
  std::string buf;
  size_t head = 0, from = 0;
  auto feed = [&](size_t to) {
    buf.append(bytes.substr(from, to - from));
    from = to;
    for (;;) {
      size_t used = 0;
      Frame f = reader.next(buf.data() + head, buf.size() - head, used);
      check(used <= buf.size() - head);
      head += used;
      if (f.kind == Frame::More) return;
      check(f.payload.size() <= client::detail::kMaxMessage);
      if (f.kind == Frame::Text) check(base::validUTF8(f.payload));
      if (f.kind == Frame::Close) {
        int a = f.answer;
        check(a == 0 || (a >= 1000 && a <= 1003) || (a >= 1007 && a <= 1014) || (a >= 3000 && a <= 4999));
      }
      r.events.push_back(describe(f));
      if (f.kind == Frame::Close || f.kind == Frame::Fail) {
        r.ended = true;
        return;
      }
    }
  };
  for (size_t e : ends) {
    if (r.ended) break;
    feed(e);
  }
  if (!r.ended) feed(bytes.size());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

  Reading whole = read(bytes, {});

  std::mt19937 rng(seed);
  std::vector<size_t> ends;
  for (size_t at = 0; at < bytes.size();) {
    at += 1 + rng() % (seed % 64 + 1);
    ends.push_back(std::min(at, bytes.size()));
  }
  check(read(bytes, ends) == whole);

  if (bytes.size() <= 512) {  // one call per byte: kept to short inputs, for speed
    std::vector<size_t> each(bytes.size());
    for (size_t i = 0; i < each.size(); ++i) each[i] = i + 1;
    check(read(bytes, each) == whole);
  }
  return 0;
}

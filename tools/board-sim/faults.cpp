/*
 * Builds the frames and JSON that a misbehaving connection sends. The counts in the options are
 * compared for equality with the message's number, so each of those faults strikes at one number
 * only and the default of -1 matches none.
 */
#include "faults.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "wire.h"

namespace boardsim::faults {

Instead instead(const Options& o, int sent) {
  if (sent == o.silentAfter) return Instead::FallSilent;
  if (sent == o.dropAfter) return Instead::Drop;
  if (sent == o.closeAfter) return Instead::Close;
  return Instead::Nothing;
}

std::string extraFrames(const Options& o, int sent) {
  std::string frames;
  if (sent == o.binaryAfter) appendFrame(frames, 0x2, "\x01\x02\x03");
  if (sent == o.oversizeAfter) {
    std::string big = R"({"type":"notice","pad":")";
    // Leaves room for the two closing characters, so the payload comes to exactly 1048577 bytes.
    big.append((1 << 20) + 1 - big.size() - 2, 'x');
    big += "\"}";
    appendFrame(frames, 0x1, big);
  }
  return frames;
}

std::string textFrames(const Options& o, std::string_view json) {
  std::string frames;
  if (o.fragment == 0 || json.size() <= o.fragment) {
    appendFrame(frames, 0x1, json);
    return frames;
  }
  // With 10 bytes and a fragment of 4 the pieces are 4, 4 and 2 bytes; the first carries the text
  // opcode, the rest are continuations.
  for (size_t at = 0; at < json.size(); at += o.fragment) {
    bool last = at + o.fragment >= json.size();
    appendFrame(frames, at == 0 ? 0x1 : 0x0, json.substr(at, o.fragment), last);
    if (at == 0) appendFrame(frames, 0x9, "are you there");
  }
  return frames;
}

std::function<std::string()> endlessReplay(const Options& o, uint64_t firstSeq) {
  // Shared, so copies of the returned function go on with one count.
  auto seq = std::make_shared<uint64_t>(firstSeq);
  std::string text(o.endlessReplay, 'x');
  return [seq, text] {
    return R"({"type":"alert","alert":{"id":")" + std::to_string((*seq)++) +
           R"(-0","time":"2026-01-01T00:00:00Z","type":"notice","text":")" + text + "\"}}";
  };
}

std::string errorFlood(const Options& o) {
  std::string words = "\x1b]0;owned\x07\x1b[2J\r\nforged line ";
  words += std::string(o.errorFlood > words.size() ? o.errorFlood - words.size() : 0, 'e');
  return nlohmann::ordered_json{{"type", "error"}, {"error", "busy"}, {"message", words}}.dump();
}

}  // namespace boardsim::faults

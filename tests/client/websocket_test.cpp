// The link's WebSocket against a board that sends hand-made bytes: what RFC 6455 asks of a client,
// case by case, read through the one-shot check (whose failure is the sysop's sentence) and the
// board's record of the closes the monitor sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "client/check.h"
#include "client/link.h"
#include "sim.h"
#include "support/events.h"
#include "support/eventually.h"

using namespace std::chrono_literals;

namespace {

const std::string kHello = R"({"type":"hello","protocol":"sorvanta-monitor/1","board":"B"})";
const std::string kCaughtUp = R"({"type":"caught_up","latest":"1-0"})";

std::string alert(const std::string& text) {
  return R"({"type":"alert","alert":{"id":"1-0","time":"2026-01-01T00:00:00Z","type":"notice","text":")" + text +
         "\"}}";
}

// A frame as a board sends it: `head` is the first byte (FIN, RSV bits, opcode); the length in the
// shortest form unless `form` asks for 126 (16 bits) or 127 (64 bits).
std::string frame(uint8_t head, std::string_view payload, int form = 0, bool masked = false) {
  std::string out(1, static_cast<char>(head));
  size_t n = payload.size();
  if (!form) form = n < 126 ? 0 : n < 65536 ? 126 : 127;
  char mask = masked ? '\x80' : 0;
  if (form == 0) {
    out.push_back(static_cast<char>(mask | n));
  } else {
    out.push_back(static_cast<char>(mask | form));
    for (int i = form == 126 ? 1 : 7; i >= 0; --i)
      out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF));
  }
  if (masked) out.append(4, '\0');  // a zero mask: the payload reads the same either way
  out.append(payload);
  return out;
}

std::string text(std::string_view s) { return frame(0x81, s); }
std::string closing(int code, std::string_view reason = "") {
  std::string body{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return frame(0x88, body.append(reason));
}
// A frame header that claims n bytes, the bytes never sent.
std::string claims(uint8_t head, uint64_t n) {
  std::string out{static_cast<char>(head), 127};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

client::CheckResult check(const boardsim::Server& sim) {
  client::Options o;
  o.Board = sim.address();
  o.Token = "demo-token";
  o.HeartbeatTimeout = 2s;
  return client::Check(std::stop_token{}, 5, o, 60s);
}

// The status of the monitor's first close, once the board has it; 0 when none came.
int firstClose(const boardsim::Server& sim) {
  int code = 0;
  testsupport::eventually(
      [&] {
        auto seen = sim.seen();
        if (seen.empty() || seen[0].closes.empty()) return false;
        code = seen[0].closes[0].first;
        return true;
      },
      5s);
  return code;
}

const std::string kMalformed = "Lost the connection: the board sent a malformed frame";
const std::string kNotUTF8 = "The board sent text that is not UTF-8";
const std::string kTooBig = "Lost the connection: message too big";
const std::string kNotWebSocket = "Can't reach the board: the board's answer to the upgrade is not a WebSocket one";

}  // namespace

TEST(WebSocket, ConformanceTable) {
  const std::string hello = text(kHello), done = text(kCaughtUp), a = alert("a");
  const std::string big(70000, 'x'), euro = alert("\xe2\x82\xac"), cut = alert("ab\xe2\x82");
  struct Case {
    std::string name;
    std::string raw;               // after the upgrade's answer
    std::string sentence;          // the check's failure; empty for success, "…" at the end for a prefix
    int close;                     // the status of the monitor's close (1000 when the check ends well)
    std::string headers = "";      // added to the upgrade's answer
    std::vector<size_t> cuts = {};  // where the board splits its writes, 1 ms apart
  } cases[] = {
      {"whole frames", hello + text(a) + done, "", 1000},
      {"fragments with pings between them",
       hello + frame(0x01, a.substr(0, 5)) + frame(0x89, "p1") + frame(0x00, a.substr(5, 20)) + frame(0x89, "p2") +
           frame(0x80, a.substr(25)) + done,
       "", 1000},
      {"empty fragments", hello + frame(0x01, "") + frame(0x00, a) + frame(0x80, "") + done, "", 1000},
      {"a character split between fragments",
       hello + frame(0x01, euro.substr(0, euro.find('\xac'))) + frame(0x80, euro.substr(euro.find('\xac'))) + done, "",
       1000},
      {"length in 16 bits", hello + text(alert(std::string(200, 'x'))) + done, "", 1000},
      {"length in 64 bits", hello + text(alert(big)) + done, "", 1000},
      {"short length in the long forms", frame(0x81, kHello, 126) + frame(0x81, a, 127) + done, "", 1000},
      {"an unasked pong", hello + frame(0x8A, "?") + text(a) + done, "", 1000},
      {"a binary message is passed over", hello + frame(0x82, "\x01\x02") + text(a) + done, "", 1000},
      {"one byte per write", hello + text(a) + done, "", 1000, "", {}},  // cuts filled in below
      {"RSV1", hello + frame(0xC1, a) + done, kMalformed, 1002},
      {"RSV2", hello + frame(0xA1, a) + done, kMalformed, 1002},
      {"RSV3", hello + frame(0x91, a) + done, kMalformed, 1002},
      {"RSV on a ping", hello + frame(0xC9, "") + done, kMalformed, 1002},
      {"a masked frame", hello + frame(0x81, a, 0, true) + done, kMalformed, 1002},
      {"opcode 3", hello + frame(0x83, a) + done, kMalformed, 1002},
      {"opcode 7", hello + frame(0x87, "") + done, kMalformed, 1002},
      {"opcode 11", hello + frame(0x8B, "") + done, kMalformed, 1002},
      {"opcode 15", hello + frame(0x8F, "") + done, kMalformed, 1002},
      {"a continuation of nothing", hello + frame(0x80, a) + done, kMalformed, 1002},
      {"a new message inside a fragmented one", hello + frame(0x01, "{") + text(a) + done, kMalformed, 1002},
      {"a fragmented ping", hello + frame(0x09, "p") + frame(0x80, "") + done, kMalformed, 1002},
      {"a ping of 126 bytes", hello + frame(0x89, std::string(126, 'p')) + done, kMalformed, 1002},
      {"a close of 126 bytes", hello + frame(0x88, "\x03\xe8" + std::string(124, 'c')) + done, kMalformed, 1002},
      {"a message over 1 MiB, told by its header", hello + claims(0x81, (1 << 20) + 1), kTooBig, 1009},
      {"a length with the top bit set", hello + claims(0x81, ~0ull), kTooBig, 1009},
      {"fragments without end",
       hello + frame(0x01, std::string(1 << 19, ' ')) + frame(0x00, std::string(1 << 19, ' ')) + frame(0x00, " "),
       kTooBig, 1009},
      {"half a frame, then nothing", hello + text(a).substr(0, 10), "Nothing from the board for 2s", 0},
      {"half a hello, then nothing", hello.substr(0, 1), "Nothing from the board for 2s", 0},
      {"an alert not UTF-8", hello + text(alert("ab\xff\xfe" "cd")) + done, kNotUTF8, 1007},
      {"a hello not UTF-8",
       text(R"({"type":"hello","protocol":"sorvanta-monitor/1","board":"B)" "\xc0\xaf" R"("})") + done, kNotUTF8,
       1007},
      {"a surrogate", hello + text(alert("\xed\xa0\x80")) + done, kNotUTF8, 1007},
      {"text not UTF-8 and no JSON either", hello + text("{\xff") + done, kNotUTF8, 1007},
      {"a hello's list of kinds not UTF-8",
       text(R"({"type":"hello","protocol":"sorvanta-monitor/1","types":[{"type":"k)" "\xff" R"("}]})") + done,
       kNotUTF8, 1007},
      {"a code point past U+10FFFF", hello + text(alert("\xf4\x90\x80\x80")) + done, kNotUTF8, 1007},
      {"a character cut short, in fragments",
       hello + frame(0x01, cut.substr(0, cut.find('\x82'))) + frame(0x80, cut.substr(cut.find('\x82'))) + done,
       kNotUTF8, 1007},
      {"an extension not asked for", hello + done, kNotWebSocket, 0,
       "Sec-WebSocket-Extensions: permessage-deflate\r\n"},
      {"a subprotocol not asked for", hello + done, kNotWebSocket, 0, "Sec-WebSocket-Protocol: chat\r\n"},
      {"a close without a body", hello + frame(0x88, ""), "Lost the connection: status 1005", 1005},
      {"a close of one byte", hello + frame(0x88, "\x03"), "Lost the connection: status 1005", 1002},
      {"a close whose reason is not UTF-8", hello + closing(1000, "\xff"),
       "Lost the connection: status 1000 (normal closure): \xff", 1007},
  };
  auto& bytewise =
      *std::find_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.name == "one byte per write"; });
  bytewise.cuts.resize(bytewise.raw.size() - 1);
  std::iota(bytewise.cuts.begin(), bytewise.cuts.end(), 1);

  auto run = [](const Case& c) {
    SCOPED_TRACE(c.name);
    boardsim::Options so;
    so.raw = c.raw;
    so.upgradeHeaders = c.headers;
    so.splitAt = c.cuts;
    so.splitPause = 1ms;
    boardsim::Server sim(so);
    auto r = check(sim);
    if (c.sentence.empty()) {
      ASSERT_FALSE(r.error) << r.error->text();
      EXPECT_EQ(r.hello.Board, "B");
      EXPECT_EQ(r.alerts.size(), 1u);  // every case that ends well holds one alert
    } else if (c.sentence.ends_with("…")) {
      ASSERT_TRUE(r.error);
      EXPECT_TRUE(r.error->text().starts_with(c.sentence.substr(0, c.sentence.size() - 3))) << r.error->text();
    } else {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->text(), c.sentence);
    }
    if (c.close)
      EXPECT_EQ(firstClose(sim), c.close);
    else
      EXPECT_TRUE(sim.seen().empty() || sim.seen()[0].closes.empty());
  };
  for (const auto& c : cases) run(c);

  // The board's own close is answered with its status when that may go on the wire, and with 1002
  // when not; the sysop's sentence names the board's status either way.
  for (int code : {1000, 1003, 1007, 1014, 3000, 4999}) {
    auto name = "close " + std::to_string(code);
    run({name, hello + closing(code, "bye"), "Lost the connection: status " + std::to_string(code) + "…", code});
  }
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535}) {
    auto name = "close " + std::to_string(code);
    run({name, hello + closing(code, "bye"), "Lost the connection: status " + std::to_string(code) + ": bye", 1002});
  }
}

// A hello or an alert in two writes, split at every byte, the second a while after the first (longer
// than a scheduling slice). The first piece goes out with the upgrade's answer or the message before,
// so the read that wants it finds part of it already there.
TEST(WebSocket, AMessageSplitAtEveryByteArrivesWhole) {
  const std::string hello = text(kHello), al = text(alert("split")), done = text(kCaughtUp);
  boardsim::Options so;
  so.raw = hello + al + done;
  so.splitPause = 30ms;
  boardsim::Server sim(so);
  for (size_t at = 1; at < hello.size() + al.size(); ++at) {
    if (at == hello.size()) continue;
    SCOPED_TRACE(at);
    sim.update([&](auto& o) { o.splitAt = {at}; });
    auto r = check(sim);
    ASSERT_FALSE(r.error) << r.error->text();
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].Text, "split");
  }
}

// The long-running link: a message whose first part came with the one before it has the silence
// limit from its own read, not from the read before. Here the rest comes 3 s after the part, 6 s
// after the previous read began, with a limit of 5 s.
TEST(WebSocket, AMessageBegunWithTheOneBeforeHasADeadlineOfItsOwn) {
  const std::string hello = text(kHello), ping = text(R"({"type":"ping","time":"2026-01-01T00:00:00Z"})"),
                    al = text(alert("late"));
  boardsim::Options so;
  so.raw = hello + ping + al;
  so.splitAt = {hello.size(), hello.size() + ping.size() + 5};
  so.splitPause = 3s;
  boardsim::Server sim(so);
  testsupport::Recorder rec;
  client::Options o;
  o.Board = sim.address();
  o.Token = "demo-token";
  o.HeartbeatTimeout = 5s;
  o.Handler = rec.handler();
  testsupport::Link link(o);
  std::optional<testsupport::Event> first;
  ASSERT_TRUE(rec.waitFor([&](const auto& ev) {
    for (const auto& e : ev)
      if (e.Kind == testsupport::KindAlert || (e.Kind == testsupport::KindStatus && !e.Status.Reason.empty())) {
        first = e;
        return true;
      }
    return false;
  }));
  EXPECT_EQ(first->Kind, testsupport::KindAlert) << first->Status.Reason;
  link.stop();
}

// The board link against a real board (board-sim) over real sockets, plain and TLS.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <mutex>

#include "client/link.h"
#include "sim.h"
#include "wire.h"
#include "support/certs.h"
#include "support/events.h"
#include "support/eventually.h"

using namespace std::chrono_literals;
using testsupport::Event;
using testsupport::Link;
using testsupport::Recorder;

namespace {

client::Options fast(const std::string& board, Recorder& rec) {
  client::Options o;
  o.Board = board;
  o.Token = "demo-token";
  o.UserAgent = "sorvanta-monitor/test";
  o.HeartbeatTimeout = 2s;
  o.LostAfter = 10s;
  o.DialTimeout = 2s;
  o.MinBackoff = 50ms;
  o.MaxBackoff = 200ms;
  o.SlowBackoff = 10s;
  o.StableAfter = 20s;
  o.Handler = rec.handler();
  return o;
}

// The first status that carries a failure, or a stopped one.
std::optional<client::Status> firstFailure(Recorder& rec, std::chrono::milliseconds timeout = 30s) {
  std::optional<client::Status> found;
  rec.waitFor(
      [&](const auto& ev) {
        for (const auto& e : ev)
          if (e.Kind == testsupport::KindStatus && (!e.Status.Reason.empty() || e.Status.State == client::Stopped)) {
            found = e.Status;
            return true;
          }
        return false;
      },
      timeout);
  return found;
}

// Breaks the connection and keeps the board refusing (503) while `meanwhile` runs, so that what
// it does happens while the link is out of contact.
void whileAway(boardsim::Server& sim, Recorder& rec, const std::function<void()>& meanwhile) {
  sim.update([](auto& o) { o.refuseStatus = 503; });
  sim.dropAll();
  ASSERT_TRUE(firstFailure(rec));
  meanwhile();
  sim.update([](auto& o) { o.refuseStatus = 0; });
}

std::vector<std::string> ids(const std::vector<Event>& ev) {
  std::vector<std::string> out;
  for (const auto& e : ev)
    if (e.Kind == testsupport::KindAlert) out.push_back(e.Alert.ID);
  return out;
}

// A port that accepts TCP connections (the kernel completes them) but never answers.
struct DeafListener {
  int fd = -1;
  uint16_t port = 0;
  DeafListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 16);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~DeafListener() { close(fd); }
};

// A port whose every connection is ended once its first bytes came (a TLS hello): closed, or
// reset (a close with no time to linger).
struct HangingUp {
  DeafListener l;
  std::jthread t;
  explicit HangingUp(bool reset) {
    t = std::jthread([this, reset] {
      for (;;) {
        int c = accept(l.fd, nullptr, nullptr);
        if (c < 0) return;
        char b[512];
        (void)!read(c, b, sizeof b);
        if (reset) {
          linger lg{1, 0};
          setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        close(c);
      }
    });
  }
  ~HangingUp() {
    shutdown(l.fd, SHUT_RDWR);  // ends the wait in accept
    t.join();
  }
};

uint16_t closedPort() {
  DeafListener l;
  return l.port;  // closed again when l goes
}

}  // namespace

TEST(Link, EveryFailureGetsItsSentenceAndRetryKind) {
  enum Retry { Final, Slow, Transient };
  struct Case {
    std::string name;
    std::function<void(boardsim::Options&)> fault;
    std::string sentence;  // exact, or a prefix when it ends in "…"
    Retry retry;
  } cases[] = {
      {"401 with the board's words",
       [](auto& o) { o.refuseStatus = 401, o.refuseBody = R"({"error":"invalid_token","message":"token revoked"})"; },
       "The board did not accept the token. It may have been revoked or mistyped; paste a new one in Settings (the "
       "board said: token revoked)", Final},
      {"wrong token", [](auto& o) { o.token = "another"; },
       "The board did not accept the token. It may have been revoked or mistyped; paste a new one in Settings (the "
       "board said: token revoked or unknown)", Final},
      {"403 sysop only", [](auto& o) { o.refuseStatus = 403, o.refuseBody = R"({"error":"sysop_only","message":"x"})"; },
       "The token's user is not a sysop on the board", Slow},
      {"404", [](auto& o) { o.pathPrefix = "/elsewhere"; },
       "The board answered 404: it has no monitor stream (it may need updating), or a proxy in front of it is not "
       "passing WebSocket connections on /api/v1/monitor", Slow},
      {"502 from a proxy", [](auto& o) { o.refuseStatus = 502, o.refuseBody = "<html>Bad Gateway</html>"; },
       "The board answered 502 instead of opening the stream", Transient},
      {"newer protocol", [](auto& o) { o.protocol = "sorvanta-monitor/2"; },
       "The board speaks sorvanta-monitor/2 and this monitor speaks sorvanta-monitor/1; it needs a newer monitor", Slow},
      {"no hello", [](auto& o) { o.silentAfter = 0; }, "Nothing from the board for 2s", Transient},
      {"binary first", [](auto& o) { o.binaryAfter = 0; },
       "The board's first message was not one this monitor understands", Transient},
      {"close 4403 at once", [](auto& o) { o.closeAfter = 0, o.closeCode = 4403; }, "The board withdrew the token's access", Transient},
      {"close 1001", [](auto& o) { o.closeAfter = 1, o.closeCode = 1001; }, "The board is restarting", Transient},
      {"close 1011", [](auto& o) { o.closeAfter = 1, o.closeCode = 1011; }, "The board could not read its alerts", Transient},
      {"close 1008", [](auto& o) { o.closeAfter = 1, o.closeCode = 1008, o.closeReason = "too chatty"; },
       "The board closed the connection: status 1008 (policy violation): too chatty", Transient},
      {"close 4000", [](auto& o) { o.closeAfter = 1, o.closeCode = 4000, o.closeReason = "bye"; },
       "Lost the connection: status 4000: bye", Transient},
      {"oversize", [](auto& o) { o.oversizeAfter = 1; }, "Lost the connection: …", Transient},
      {"dropped", [](auto& o) { o.dropAfter = 1; }, "Lost the connection: …", Transient},
      {"silent after hello", [](auto& o) { o.silentAfter = 1; }, "Nothing from the board for 2s", Transient},
      // Bytes keep coming, a message never does: silent all the same.
      {"a message trickled a byte at a time", [](auto& o) { o.trickleAfter = 1; }, "Nothing from the board for 2s",
       Transient},
      {"text not UTF-8",
       [](auto& o) {
         boardsim::appendFrame(o.raw, 0x1, R"({"type":"hello","protocol":"sorvanta-monitor/1","board":")" "\xff" R"("})");
       },
       "The board sent text that is not UTF-8", Transient},
      {"an upgrade agreeing to an extension", [](auto& o) { o.upgradeHeaders = "Sec-WebSocket-Extensions: x\r\n"; },
       "Can't reach the board: the board's answer to the upgrade is not a WebSocket one", Transient},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boardsim::Options so;
    so.preload = 3;
    c.fault(so);
    boardsim::Server sim(so);
    Recorder rec;
    Link link(fast("http://127.0.0.1:" + std::to_string(sim.port()), rec));
    auto s = firstFailure(rec);
    ASSERT_TRUE(s);
    if (c.sentence.ends_with("…"))
      EXPECT_TRUE(s->Reason.starts_with(c.sentence.substr(0, c.sentence.size() - 3))) << s->Reason;
    else
      EXPECT_EQ(s->Reason, c.sentence);
    auto inAbout = s->Retry - std::chrono::system_clock::now();
    switch (c.retry) {
      case Final:
        EXPECT_EQ(s->State, client::Stopped);
        EXPECT_EQ(s->Retry, base::Instant{});
        break;
      // SlowBackoff is 10 s and MaxBackoff 200 ms: the margins allow for a slow machine and still
      // tell the two apart.
      case Slow:
        EXPECT_EQ(s->State, client::Connecting);
        EXPECT_GT(inAbout, 5s);
        break;
      case Transient:
        EXPECT_EQ(s->State, client::Connecting);
        EXPECT_LT(inAbout, 5s);
        break;
    }
    EXPECT_LT(link.stop(), 3s) << "the stop is seen at once, not after the 10 s wait";
  }
}

TEST(Link, NetworkFailuresBeforeAnyAnswer) {
  Recorder refusedRec;
  {
    Link link(fast("http://127.0.0.1:" + std::to_string(closedPort()), refusedRec));
    auto s = firstFailure(refusedRec);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Reason, "Nothing is answering at the board's address. The board, or its web server, may be down");
  }
  DeafListener deaf;
  Recorder rec;
  auto o = fast("http://127.0.0.1:" + std::to_string(deaf.port), rec);
  o.DialTimeout = 2400ms;
  Link link(o);
  auto s = firstFailure(rec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Reason, "No answer from the board within 2s");
  EXPECT_LT(link.stop(), 1200ms) << "a pending dial is cancelled at once, not after its 2.4 s";

  Recorder bad;
  auto b = fast("ftp://127.0.0.1", bad);
  Link refusedAddress(b);
  s = firstFailure(bad);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Reason, "The board's address is not usable: the board's address starts http:// or https://, not ftp://");
  EXPECT_EQ(s->State, client::Stopped);
}

TEST(Link, ATokenWithALineBreakNeverReachesTheBoard) {
  boardsim::Server sim({});
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.Token = "demo-token\r\nX-Injected: 1";
  Link link(o);
  auto s = firstFailure(rec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->State, client::Stopped);
  EXPECT_EQ(s->Reason, "The token holds a line break or another control character; paste it again in Settings");
  EXPECT_EQ(sim.connections(), 0);
}

// The name is checked for host names too, not only for addresses (the certificates' table is with
// the pins, below).
TEST(Link, TLSChecksTheNameOfAHostToo) {
  const auto& c = testsupport::certs();
  boardsim::Options so;
  so.certFile = c.goodCert;
  so.keyFile = c.goodKey;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast("https://localhost:" + std::to_string(sim.port()), rec);
  o.ExtraCAFile = c.ca;
  Link link(o);
  EXPECT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
}

// A TLS handshake that meets no TLS gets a sentence that says what to do, not the TLS layer's.
TEST(Link, HandshakesThatMeetNoTLS) {
  boardsim::Server plain({});
  HangingUp closing(false), resetting(true);
  struct Case {
    uint16_t port;
    std::string sentence;
  } cases[] = {
      {plain.port(), "The board answered without TLS: if its address starts with http://, write it so"},
      {closing.l.port,
       "The board's address closed the connection during the TLS handshake: if the board has no TLS, write its "
       "address with http://"},
      {resetting.l.port, "The board's address closed the connection straight away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    Recorder rec;
    Link link(fast("https://127.0.0.1:" + std::to_string(c.port), rec));
    auto s = firstFailure(rec);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Reason, c.sentence);
    EXPECT_TRUE(s->Certificate.empty());
  }
  EXPECT_EQ(plain.connections(), 0);
}

// The board's certificate verified as usual, or trusted by pinning it: a pinned one is taken
// whatever its issuer, name or dates; a pinned board that shows another one is refused as changed,
// slowly; a refused board never hears the token.
TEST(Link, TheBoardsCertificateVerifiedOrPinned) {
  const auto& c = testsupport::certs();
  auto pin = [](const std::string& pem) { return "sha256:" + testsupport::fingerprint(pem); };
  const std::string changed =
      "The board's certificate has changed since you trusted it: trust the new one in Settings if the board got a "
      "new certificate; otherwise someone may be in between";
  struct Case {
    std::string name, cert, key, pinned;
    bool trustCA;
    std::string sentence;  // empty: connects
    std::string offered;   // the certificate offered for trust: its file
  } cases[] = {
      {"signed by an authority trusted", c.goodCert, c.goodKey, "", true, "", ""},
      {"signed by an authority not trusted", c.goodCert, c.goodKey, "", false,
       "The board's certificate is not signed by anyone this computer trusts", c.goodCert},
      {"self-signed, not trusted", c.selfCert, c.selfKey, "", true,
       "The board's certificate is not signed by anyone this computer trusts", c.selfCert},
      {"for another name, not trusted", c.otherCert, c.otherKey, "", true,
       "The board's certificate is for another name: IP address mismatch", c.otherCert},
      {"expired: not offered", c.expiredCert, c.expiredKey, "", true,
       "The board's certificate is not valid: certificate has expired", ""},
      {"self-signed, pinned", c.selfCert, c.selfKey, pin(c.selfCert), false, "", ""},
      {"another name, pinned", c.otherCert, c.otherKey, pin(c.otherCert), false, "", ""},
      {"expired, pinned", c.expiredCert, c.expiredKey, pin(c.expiredCert), false, "", ""},
      {"moved to one this computer trusts", c.goodCert, c.goodKey, pin(c.selfCert), true, "", ""},
      {"changed", c.goodCert, c.goodKey, pin(c.selfCert), false, changed, c.goodCert},
      {"changed to an expired one", c.expiredCert, c.expiredKey, pin(c.selfCert), true, changed, c.expiredCert},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    boardsim::Options so;
    so.certFile = k.cert;
    so.keyFile = k.key;
    boardsim::Server sim(so);
    Recorder rec;
    auto o = fast(sim.address(), rec);
    if (k.trustCA) o.ExtraCAFile = c.ca;
    o.Certificate = k.pinned;
    Link link(o);
    if (k.sentence.empty()) {
      ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
      EXPECT_EQ(rec.ofKind(testsupport::KindHello).at(0).Hello.Board, "Harbour Light");
      continue;
    }
    auto s = firstFailure(rec);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Reason, k.sentence);
    EXPECT_EQ(s->Certificate.SHA256, k.offered.empty() ? "" : testsupport::fingerprint(k.offered));
    if (k.sentence == changed) {
      EXPECT_GT(s->Retry - std::chrono::system_clock::now(), 5s) << "retried slowly";
    }
    EXPECT_EQ(sim.connections(), 0) << "the token went out before the certificate was taken";
  }
  // What the sysop is shown to compare: the names and dates of the very certificate refused.
  boardsim::Options so;
  so.certFile = c.otherCert;
  so.keyFile = c.otherKey;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.ExtraCAFile = c.ca;
  Link link(o);
  auto s = firstFailure(rec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Certificate.Subject, "CN=other");
  EXPECT_EQ(s->Certificate.Issuer, "CN=TestCA");
  auto now = std::chrono::system_clock::now();
  EXPECT_LT(s->Certificate.NotBefore, now);
  EXPECT_GT(s->Certificate.NotAfter, now + 24h * 29);
  EXPECT_LT(s->Certificate.NotAfter, now + 24h * 31);
}

TEST(Link, FirstConnectionGivesQuietHistoryThenLiveAlerts) {
  boardsim::Options so;
  so.preload = 30;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.Recent = 20;
  o.After = "abc";  // not an identifier: ignored
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  std::string live = sim.addAlert("new_user", "New user: Ann", "/users/ann");
  ASSERT_TRUE(rec.waitCount(testsupport::KindAlert, 21));
  link.stop();

  auto ev = rec.events();
  ASSERT_GE(ev.size(), 25u);
  EXPECT_EQ(ev[0].Kind, testsupport::KindStatus);
  EXPECT_EQ(ev[0].Status.State, client::Connecting);
  EXPECT_EQ(ev[1].Status.State, client::Connected);
  EXPECT_EQ(ev[1].Status.Board, "Harbour Light");
  EXPECT_EQ(ev[1].Status.Version, "2.4.1");
  EXPECT_EQ(ev[2].Kind, testsupport::KindHello);
  EXPECT_EQ(ev[2].Hello.Types.size(), 10u);
  for (int i = 0; i < 20; ++i) {
    const auto& e = ev[3 + i];
    ASSERT_EQ(e.Kind, testsupport::KindAlert);
    EXPECT_EQ(e.Alert.ID, std::to_string(11 + i) + "-0");
    EXPECT_TRUE(e.Replay && e.Quiet);
  }
  EXPECT_EQ(ev[23].Kind, testsupport::KindCaughtUp);
  EXPECT_EQ(ev[23].Count, 20);
  EXPECT_TRUE(ev[23].Quiet);
  EXPECT_EQ(ev[24].Alert.ID, live);
  EXPECT_FALSE(ev[24].Replay || ev[24].Quiet);
  EXPECT_EQ(ev[24].Alert.Link, "/users/ann");

  auto seen = sim.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].authorization, "Bearer demo-token");
  EXPECT_EQ(seen[0].userAgent, "sorvanta-monitor/test");
  EXPECT_EQ(seen[0].resumes, std::vector<std::string>{R"({"type":"resume","recent":20})"});
  ASSERT_EQ(seen[0].closes.size(), 1u) << "stopping closes the stream properly";
  EXPECT_EQ(seen[0].closes[0], (std::pair<int, std::string>{1000, "monitor closing"}));
  EXPECT_EQ(rec.events().size(), ev.size()) << "nothing is reported after the stop";
}

TEST(Link, ABreakIsFollowedByACatchUpOfWhatWasMissed) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.Recent = 20;
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  whileAway(sim, rec, [&] { sim.addAlerts(3); });
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 2));

  auto statuses = rec.ofKind(testsupport::KindStatus);
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses[2].Status.State, client::Connecting);
  EXPECT_TRUE(statuses[2].Status.Reason.starts_with("Lost the connection: ")) << statuses[2].Status.Reason;
  EXPECT_EQ(statuses[2].Status.Board, "") << "a fresh status after contact ends";
  EXPECT_EQ(statuses.back().Status.State, client::Connected);
  auto alerts = rec.ofKind(testsupport::KindAlert);
  ASSERT_EQ(alerts.size(), 5u);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(alerts[i].Replay && !alerts[i].Quiet);
  auto caught = rec.ofKind(testsupport::KindCaughtUp);
  EXPECT_EQ(caught[1].Count, 3);
  EXPECT_FALSE(caught[1].Quiet);
  EXPECT_EQ(sim.seen().back().resumes.at(0), R"({"type":"resume","after":"2-0"})");
}

TEST(Link, TheResumePointMovesWithTheCatchUp) {
  // caught_up names a newer alert than any received: the next connection asks after it.
  boardsim::Options so;
  so.preload = 5;
  boardsim::Server sim(so);
  Recorder rec;
  Link link(fast(sim.address(), rec));  // Recent 0: no stored alerts asked for
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  EXPECT_EQ(rec.ofKind(testsupport::KindAlert).size(), 0u);
  sim.dropAll();
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 2));
  auto seen = sim.seen();
  EXPECT_EQ(seen[0].resumes.at(0), R"({"type":"resume"})");
  EXPECT_EQ(seen[1].resumes.at(0), R"({"type":"resume","after":"5-0"})");

  // A board that held nothing: later connections ask for everything after 0-0, and a gap then
  // says nothing new.
  boardsim::Options eo;
  eo.keep = 2;
  boardsim::Server empty(eo);
  Recorder erec;
  auto o = fast(empty.address(), erec);
  o.Recent = 20;
  Link elink(o);
  ASSERT_TRUE(erec.waitCount(testsupport::KindCaughtUp, 1));
  whileAway(empty, erec, [&] { empty.addAlerts(4); });  // two of them forgotten at once
  ASSERT_TRUE(erec.waitCount(testsupport::KindCaughtUp, 2));
  EXPECT_EQ(empty.seen().back().resumes.at(0), R"({"type":"resume","after":"0-0"})");
  EXPECT_EQ(erec.ofKind(testsupport::KindGap).size(), 0u);
  EXPECT_EQ(ids(erec.events()), (std::vector<std::string>{"3-0", "4-0"}));
}

TEST(Link, AGapAfterAKnownAlertIsReported) {
  boardsim::Options so;
  so.keep = 5;
  so.preload = 20;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.After = "3-0";
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  auto gaps = rec.ofKind(testsupport::KindGap);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].Oldest, "16-0");
  EXPECT_EQ(rec.ofKind(testsupport::KindCaughtUp)[0].Count, 5);
}

TEST(Link, DuplicatesAndOlderAlertsAreDroppedAndUnreadableOnesReported) {
  boardsim::Options so;
  so.preload = 1;
  so.duplicates = true;
  boardsim::Server sim(so);
  Recorder rec;
  Link link(fast(sim.address(), rec));
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  sim.addAlert("notice", "one");
  sim.addAlert("notice", "two");
  sim.sendAll(R"({"type":"error","error":"busy","message":"The board is busy"})");
  sim.sendAll(R"({"type":"alert","alert":{"id":"x"}})");
  sim.sendAll(R"({"type":"gap","oldest":"1-0"})");
  sim.addAlert("notice", "three");
  ASSERT_TRUE(rec.waitFor([](const auto& ev) { return !ids(ev).empty() && ids(ev).back() == "4-0"; }));
  EXPECT_EQ(ids(rec.events()), (std::vector<std::string>{"2-0", "3-0", "4-0"}));
  auto errors = rec.ofKind(testsupport::KindError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Error, "busy");
  EXPECT_EQ(errors[0].Message, "The board is busy");
  EXPECT_EQ(errors[1].Error, "unreadable");
  EXPECT_EQ(errors[1].Message, "A message from the board this monitor could not read");
  EXPECT_EQ(rec.ofKind(testsupport::KindGap).size(), 1u);
  EXPECT_EQ(sim.connections(), 1) << "none of it broke the connection";
}

// Messages split into fragments with a ping between them, as a proxy or another board's library
// may send them: every alert arrives whole, and every ping is answered.
TEST(Link, FragmentedMessagesAndPingsBetweenThem) {
  boardsim::Options so;
  so.preload = 3;
  so.fragment = 16;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.Recent = 3;
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  sim.addAlert("notice", std::string(5000, 'n'));
  ASSERT_TRUE(rec.waitFor([](const auto& ev) { return !ids(ev).empty() && ids(ev).back() == "4-0"; }));
  EXPECT_EQ(ids(rec.events()), (std::vector<std::string>{"1-0", "2-0", "3-0", "4-0"}));
  EXPECT_EQ(rec.ofKind(testsupport::KindAlert).back().Alert.Text, std::string(5000, 'n'));
  EXPECT_TRUE(rec.ofKind(testsupport::KindError).empty());
  // The hello, three alerts, the catch-up and the live alert each came with a ping.
  EXPECT_TRUE(testsupport::eventually([&] { return sim.seen()[0].pongs == 6; })) << sim.seen()[0].pongs;
  EXPECT_EQ(sim.connections(), 1);
}

TEST(Link, LostAfterTheLimitAndStoppedForGood) {
  boardsim::Options so;
  so.refuseStatus = 503;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.LostAfter = 300ms;
  Link link(o);
  ASSERT_TRUE(rec.waitFor([](const auto& ev) {
    for (const auto& e : ev)
      if (e.Kind == testsupport::KindStatus && e.Status.State == client::Lost) return true;
    return false;
  }));
  auto statuses = rec.ofKind(testsupport::KindStatus);
  auto lost = std::find_if(statuses.begin(), statuses.end(), [](auto& e) { return e.Status.State == client::Lost; });
  EXPECT_EQ(lost->Status.Since, statuses[0].Status.Since) << "lost keeps the time contact ended";
  // Lost keeps the last failure's sentence; on a slow machine the limit may pass before the first,
  // and then the limit is the reason.
  std::string before = std::prev(lost)->Status.Reason;
  EXPECT_EQ(lost->Status.Reason, before.empty() ? "No answer from the board within 0s" : before);
  for (auto it = statuses.begin() + 1; it != lost; ++it) {
    EXPECT_EQ(it->Status.State, client::Connecting);
    EXPECT_EQ(it->Status.Since, statuses[0].Status.Since);
  }

  // 401 stops at once, and the lost timer never fires afterwards.
  boardsim::Options so2;
  so2.token = "other";
  boardsim::Server sim2(so2);
  Recorder rec2;
  auto o2 = fast(sim2.address(), rec2);
  o2.LostAfter = 200ms;
  Link link2(o2);
  ASSERT_TRUE(firstFailure(rec2));
  std::this_thread::sleep_for(500ms);
  auto ev = rec2.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].Status.State, client::Connecting);
  EXPECT_EQ(ev[1].Status.State, client::Stopped);
  EXPECT_EQ(sim2.connections(), 1);
}

TEST(Link, RetryDelaysGrowAndSlowFailuresWaitLong) {
  Recorder rec;
  auto o = fast("http://127.0.0.1:" + std::to_string(closedPort()), rec);
  o.MinBackoff = 100ms;
  o.MaxBackoff = 400ms;
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindStatus, 7));
  link.stop();
  auto st = rec.ofKind(testsupport::KindStatus);
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // Jitter is 20%. Each retry time lies at least its delay after the one before (the next attempt
  // waits it out, a slow machine only adds), and at most its delay after the status was handed on.
  std::vector<double> want = {100, 200, 400, 400, 400};
  EXPECT_GT(ms(st[1].Status.Retry - st[0].Status.Since), want[0] * 0.8 - 1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_LE(ms(st[i + 1].Status.Retry - st[i + 1].At), want[i] * 1.2) << i;
    if (i > 0) {
      EXPECT_GT(ms(st[i + 1].Status.Retry - st[i].Status.Retry), want[i] * 0.8 - 1) << i;
    }
  }

  // A 404 waits SlowBackoff from the first retry on, not the growing delays.
  boardsim::Options so;
  so.refuseStatus = 404;
  boardsim::Server sim(so);
  Recorder slow;
  auto s = fast(sim.address(), slow);
  s.SlowBackoff = 300ms;
  Link slowLink(s);
  ASSERT_TRUE(slow.waitCount(testsupport::KindStatus, 4));
  slowLink.stop();
  st = slow.ofKind(testsupport::KindStatus);
  auto firstWait = st[1].Status.Retry - st[0].Status.Since;
  EXPECT_GT(firstWait, 240ms);
  EXPECT_LT(firstWait, 360ms + 250ms);
  for (size_t i = 2; i < 4; ++i) EXPECT_GT(st[i].Status.Retry - st[i - 1].Status.Retry, 240ms) << i;
}

TEST(Link, AStableConnectionStartsTheDelaysAgain) {
  boardsim::Options so;
  so.closeAfter = 3;
  so.closeCode = 1001;
  so.idle = 100ms;  // keep-alives count towards the three messages
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.MinBackoff = 100ms;
  o.MaxBackoff = 1600ms;
  o.StableAfter = 150ms;  // each connection lasts about 200 ms
  Link link(o);
  ASSERT_TRUE(rec.waitFor([](const auto& ev) {
    size_t n = 0;
    for (const auto& e : ev) n += e.Kind == testsupport::KindStatus && !e.Status.Reason.empty();
    return n >= 4;
  }));
  link.stop();
  for (const auto& e : rec.ofKind(testsupport::KindStatus)) {
    if (e.Status.Reason.empty()) continue;
    EXPECT_EQ(e.Status.Reason, "The board is restarting");
    // The delay never grows past the first step (100 ms and its jitter): Retry was worked out
    // before the status was handed on, so Retry - At is at most the delay, however slow the machine.
    EXPECT_LE(e.Status.Retry - e.At, 120ms);
  }
}

TEST(Link, ASleepClosesTheConnectionAndTheWakeConnectsAtOnce) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.LostAfter = 50ms;
  o.MinBackoff = o.MaxBackoff = 1h;  // only the wake can bring it back in this test's time
  o.Control = std::make_shared<client::Control>();
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));

  // The lost limit is short only for the sleep: a slow first connection may pass it, and a slow
  // redial after the wake too; what this test claims is about the time in between.
  o.Control->Ask(client::Control::Pause);
  auto lastState = [](const std::vector<Event>& ev) {
    for (auto e = ev.rbegin(); e != ev.rend(); ++e)
      if (e->Kind == testsupport::KindStatus) return e->Status.State;
    return client::NotSetUp;
  };
  ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return lastState(ev) == client::Connecting; }));
  ASSERT_TRUE(testsupport::eventually([&] { return !sim.seen().at(0).closes.empty(); }));
  EXPECT_EQ(sim.seen().at(0).closes.at(0), std::make_pair(1000, std::string("monitor closing")));
  // Asleep for several times the lost limit: no redial, and no "lost" (nobody could hear it), nor
  // any other change of status.
  const size_t statuses = rec.ofKind(testsupport::KindStatus).size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim.connections(), 1);
  EXPECT_EQ(rec.ofKind(testsupport::KindStatus).size(), statuses) << "a status while asleep";
  sim.addAlerts(2);

  o.Control->Ask(client::Control::Reconnect);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 2));
  EXPECT_EQ(rec.ofKind(testsupport::KindStatus).back().Status.State, client::Connected);
  EXPECT_EQ(rec.ofKind(testsupport::KindCaughtUp).back().Count, 2);
  EXPECT_EQ(sim.seen().back().resumes.at(0), R"({"type":"resume","after":"2-0"})");

  // A wake while connected (no sleep was announced) closes the connection that may be dead.
  o.Control->Ask(client::Control::Reconnect);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 3));
  EXPECT_EQ(sim.seen().at(1).closes.at(0).first, 1000);
  EXPECT_EQ(sim.connections(), 3);
}

TEST(Link, TheNetworksReturnEndsTheWaitBetweenAttempts) {
  boardsim::Options so;
  so.refuseStatus = 503;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.MinBackoff = o.MaxBackoff = 1h;
  o.Control = std::make_shared<client::Control>();
  Link link(o);
  auto failed = firstFailure(rec);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->Retry, base::Instant{});
  sim.update([](auto& opt) { opt.refuseStatus = 0; });

  o.Control->Ask(client::Control::ConnectNow);
  ASSERT_TRUE(rec.waitCount(testsupport::KindHello, 1));
  auto last = rec.ofKind(testsupport::KindStatus).back().Status;
  EXPECT_EQ(last.State, client::Connected);
  EXPECT_EQ(sim.connections(), 2);
}

// A network that comes and goes: each return cuts the wait short, but the delays keep growing, so
// the board is not dialled at every change.
TEST(Link, ANetworkThatFlapsKeepsTheDelaysGrowing) {
  boardsim::Options so;
  so.refuseStatus = 503;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.MinBackoff = 100ms;
  o.MaxBackoff = 1600ms;
  o.Control = std::make_shared<client::Control>();
  // Each failure's delay as the link decided it: its retry time less the moment it was said. (A
  // wait cut short keeps the failure's sentence, without a retry time.)
  std::mutex mu;
  std::vector<std::chrono::milliseconds> delays;
  o.Handler = [&, record = rec.handler()](const client::Event& link) {
    auto e = testsupport::Flat(link);
    if (e.Kind == testsupport::KindStatus && e.Status.Retry != base::Instant{}) {
      std::lock_guard l(mu);
      delays.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(e.Status.Retry - std::chrono::system_clock::now()));
    }
    record(link);
  };
  Link link(o);
  auto failures = [&](size_t n) {
    return rec.waitFor([n](const auto& ev) {
      size_t k = 0;
      for (const auto& e : ev) k += e.Kind == testsupport::KindStatus && e.Status.Retry != base::Instant{};
      return k >= n;
    });
  };
  for (size_t n = 1; n <= 5; ++n) {
    ASSERT_TRUE(failures(n));
    o.Control->Ask(client::Control::ConnectNow);  // the network is back
  }
  ASSERT_TRUE(failures(6));
  link.stop();
  std::lock_guard l(mu);
  // 100, 200, 400, 800, 1600 ms less 20% jitter; started again at each return they stay near 100.
  EXPECT_GT(delays.at(4), 1000ms) << "the fifth delay";
  EXPECT_GT(delays.at(5), 1000ms) << "the sixth delay";
}

// "Connect now" while connected has nothing to do, and is not kept for a later failure: that one
// is said and waited out like any other.
TEST(Link, ConnectNowWhileConnectedIsNotKept) {
  boardsim::Options so;
  so.preload = 2;
  boardsim::Server sim(so);
  Recorder rec;
  auto o = fast(sim.address(), rec);
  o.MinBackoff = o.MaxBackoff = 1h;
  o.Control = std::make_shared<client::Control>();
  Link link(o);
  ASSERT_TRUE(rec.waitCount(testsupport::KindCaughtUp, 1));
  o.Control->Ask(client::Control::ConnectNow);
  sim.update([](auto& opt) { opt.refuseStatus = 503; });
  sim.dropAll();
  auto failed = firstFailure(rec);
  ASSERT_TRUE(failed);
  EXPECT_EQ(sim.connections(), 1) << "redialled at once: " << failed->Reason;
  EXPECT_GT(failed->Retry - std::chrono::system_clock::now(), 30min);
  EXPECT_EQ(rec.ofKind(testsupport::KindStatus).back().Status.State, client::Connecting);
}

// A resolver that never answers (with-silent-dns.sh): the dial's limit ends the wait, and stopping
// does not wait for the lookup either; it is left to glibc to finish. Runs only through the wrapper.
TEST(SilentResolver, NeitherTheDialNorTheStopWaitsForALookup) {
  Recorder rec;
  auto o = fast("http://board.sorvanta-test.example", rec);
  o.DialTimeout = 1200ms;
  Link link(o);
  auto s = firstFailure(rec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Reason, "No answer from the board within 1s");
  // The next attempt is looking the name up again by now, or soon: stop in the middle of it.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(link.stop(), 1000ms) << "the stop waited for the resolver";
}


// The sentences and retry kinds of every way connecting can fail, as pure functions.
#include "client/failure.h"
#include "client/retry.h"

#include <gtest/gtest.h>

#include "client/link.h"

using namespace client::detail;
using namespace std::chrono_literals;

using client::Duration;

// The status picks the sentence, and for 403 the error code in the body refines it. The board's
// own message is added in brackets only where the sentence does not already say what is wrong, so
// "Sysops only" is not repeated. Codes match by exact case: "Sysop_Only" falls through to the
// general refusal.
TEST(Refusal, SentenceAndKindByStatusAndBody) {
  const std::string tokenSentence =
      "The board did not accept the token. It may have been revoked or mistyped; paste a new one in Settings";
  struct Case {
    int status;
    // A body need not be clean JSON: the first object is read even when HTML follows it. A message
    // that is not a string, or the one of 1100 letters, is left out whole and the plain sentence
    // stands.
    std::string body;
    std::string sentence;
    // In these rows 401 is final, 403 and 404 are slow, and 502 and 503 are transient.
    failKind kind;
  } cases[] = {
      {401, R"({"error":"invalid_token","message":"token revoked"})", tokenSentence + " (the board said: token revoked)", failFinal},
      {401, "", tokenSentence, failFinal},
      {401, R"({"error":"x","message":"old"} <html>trailing</html>)", tokenSentence + " (the board said: old)", failFinal},
      {401, R"({"message":7})", tokenSentence, failFinal},
      {401, R"({"message":")" + std::string(1100, 'x') + "\"}", tokenSentence, failFinal},
      {403, R"({"error":"sysop_only","message":"Sysops only"})", "The token's user is not a sysop on the board", failSlow},
      {403, R"({"error":"insufficient_scope"})",
       "The token is not a Sysop Monitor token. Give it the Sysop Monitor scope, or make a new one on your profile page", failSlow},
      {403, R"({"error":"Sysop_Only","message":"nope"})", "The board refused the monitor (the board said: nope)", failSlow},
      {403, "", "The board refused the monitor", failSlow},
      {404, "404 page not found",
       "The board answered 404: it has no monitor stream (it may need updating), or a proxy in front of it is not "
       "passing WebSocket connections on /api/v1/monitor", failSlow},
      {502, "<html><body>Bad Gateway</body></html>", "The board answered 502 instead of opening the stream", failTransient},
      {503, R"({"message":"maintenance"})", "The board answered 503 instead of opening the stream (the board said: maintenance)", failTransient},
  };
  for (const auto& c : cases) {
    auto e = refusal(c.status, c.body);
    EXPECT_EQ(e.text(), c.sentence) << c.status << " " << c.body;
    EXPECT_EQ(kindOf(e), c.kind) << c.status << " " << c.body;
  }
}

// The rows with the text "x" prove that the system's wording stays out of a sentence that already
// says enough. Lookup, WrongName, BadCert and Other do quote it, since there the detail tells the
// cases apart.
TEST(Unreachable, OneSentencePerCondition) {
  struct Case {
    NetError::Class cls;
    std::string text;
    std::string want;
  } cases[] = {
      {NetError::NoSuchHost, "Host not found", "Can't find bbs.example: no such host name"},
      {NetError::Lookup, "Host not found (non-authoritative), try again later",
       "Can't look up bbs.example (Host not found (non-authoritative), try again later)"},
      {NetError::Refused, "x", "Nothing is answering at the board's address. The board, or its web server, may be down"},
      {NetError::Unreachable, "x", "No route to the board from this computer. Is the network up?"},
      {NetError::Reset, "x", "The board's address closed the connection straight away"},
      {NetError::Untrusted, "self-signed certificate", "The board's certificate is not signed by anyone this computer trusts"},
      {NetError::WrongName, "hostname mismatch", "The board's certificate is for another name: hostname mismatch"},
      {NetError::BadCert, "certificate has expired", "The board's certificate is not valid: certificate has expired"},
      {NetError::TimedOut, "x", "No answer from the board"},
      {NetError::Other, "End of file", "Can't reach the board: End of file"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unreachable(NetError{c.cls, c.text, c.text, "bbs.example", 0}), c.want);
}

TEST(Closed, SilenceAndCloseStatuses) {
  // With no error to report and silence as the cause, the sentence names the time limit, rounded
  // to whole seconds: 14.6s reads as 15s.
  EXPECT_EQ(closed(nullptr, true, 35s).text(), "Nothing from the board for 35s");
  EXPECT_EQ(closed(nullptr, true, 14600ms).text(), "Nothing from the board for 15s");
  struct Case {
    // 1001, 1011 and 4403 have sentences of their own that drop the status text. 1008 and 1009 say
    // that the board closed the connection, and the other two codes fall back to a lost
    // connection, both with the text kept.
    int code;
    std::string want;
  } cases[] = {
      {1001, "The board is restarting"},
      {1008, "The board closed the connection: status 1008: why"},
      {1009, "The board closed the connection: status 1009: why"},
      {1011, "The board could not read its alerts"},
      {4403, "The board withdrew the token's access"},
      {1000, "Lost the connection: status 1000: why"},
      {4000, "Lost the connection: status 4000: why"},
  };
  for (const auto& c : cases) {
    NetError e{NetError::Closed, "status " + std::to_string(c.code) + ": why", "", "h", c.code};
    auto f = closed(&e, false, 35s);
    EXPECT_EQ(f.text(), c.want) << c.code;
    // Even 4403, the withdrawn access, is transient here, unlike a 401 refusal, which is final.
    EXPECT_EQ(kindOf(f), failTransient);
  }
  // A reset on an open stream carries no close status and keeps the system's text, whereas
  // unreachable gives the same class a fixed sentence.
  NetError reset{NetError::Reset, "Connection reset by peer", "", "h", 0};
  EXPECT_EQ(closed(&reset, false, 35s).text(), "Lost the connection: Connection reset by peer");
}

TEST(KindOf, FindsTheFirstFailureInTheChain) {
  // An error with no failure anywhere in its chain counts as transient, so it is tried again.
  EXPECT_EQ(kindOf(base::Error("plain")), failTransient);
  EXPECT_EQ(kindOf(base::Error("outer", failure(failFinal, "inner"))), failFinal);
}

TEST(Backoff, DoublesToTheMaximumWithinTwentyPercent) {
  struct Case {
    int n;
    // The centre is 1s doubled n times and held at 60s: n = 5 gives 32s, and n = 6 would give 64s
    // and is capped. At n = 40 the plain product is more than 64 bits of nanoseconds can hold, so
    // the cap has to work without computing it.
    Duration centre;
  } cases[] = {{0, 1s}, {1, 2s}, {2, 4s}, {5, 32s}, {6, 60s}, {7, 60s}, {40, 60s}};
  for (const auto& c : cases) {
    // Starting from the opposite extremes lets the first draw set both bounds.
    Duration lo = Duration::max(), hi = Duration::min();
    for (int i = 0; i < 2000; ++i) {
      Duration d = backoff(c.n, 1s, 60s);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    EXPECT_GE(lo, c.centre * 8 / 10) << c.n;
    EXPECT_LE(hi, c.centre * 12 / 10) << c.n;
    // The spread must also be really used: over 2000 draws some have to fall beyond ten percent on
    // either side. For a 60s centre that means a draw above 66s, so the maximum caps the centre
    // and not the wait after jitter, which may reach 72s.
    EXPECT_LT(lo, c.centre * 9 / 10) << "no jitter at " << c.n;
    EXPECT_GT(hi, c.centre * 11 / 10) << "no jitter at " << c.n;
  }
}

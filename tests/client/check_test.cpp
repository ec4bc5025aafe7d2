// The one-shot check against a real board.
#include <gtest/gtest.h>

#include "client/check.h"
#include "client/link.h"
#include "sim.h"

using namespace std::chrono_literals;

namespace {

client::CheckResult check(const boardsim::Server& sim, client::Duration limit = 30s) {
  client::Options o;
  o.Board = sim.address();
  o.Token = "demo-token";
  o.HeartbeatTimeout = 2s;
  return client::Check(std::stop_token{}, 5, o, limit);
}

}  // namespace

TEST(Check, GivesTheHelloAndTheLastFiveAlerts) {
  for (int held : {0, 3, 500}) {
    boardsim::Options so;
    so.preload = held;
    boardsim::Server sim(so);
    auto r = check(sim);
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.hello.Board, "Harbour Light");
    EXPECT_EQ(r.alerts.size(), static_cast<size_t>(std::min(held, 5)));
    if (held == 500) {
      EXPECT_EQ(r.alerts.back().ID, "500-0");
    }
    auto seen = sim.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].resumes.at(0), R"({"type":"resume","recent":5})");
    EXPECT_EQ(seen[0].closes.at(0), (std::pair<int, std::string>{1000, "check done"}));
  }
}

// However the board answers the check's closing, the check ends: with no answer after its second,
// and at once on an answer that cannot be read.
TEST(Check, EndsWhateverTheBoardAnswersToTheClose) {
  for (auto garbled : {false, true}) {
    boardsim::Options so;
    so.preload = 2;
    (garbled ? so.garbledClose : so.ignoreClose) = true;
    boardsim::Server sim(so);
    auto started = std::chrono::steady_clock::now();
    auto r = check(sim);
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.alerts.size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << (garbled ? "garbled" : "ignored");
  }
}

TEST(Check, FailuresAreOneSentenceAndNeverRetried) {
  boardsim::Options so;
  so.token = "other";
  boardsim::Server refused(so);
  auto r = check(refused);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->text().starts_with("The board did not accept the token.")) << r.error->text();
  EXPECT_EQ(refused.connections(), 1);

  // An error message from the board before the catch-up.
  boardsim::Options eo;
  eo.preload = 2;
  eo.errorBeforeCatchUp = "The alert store is being rebuilt";
  boardsim::Server erring(eo);
  auto e = check(erring);
  ASSERT_TRUE(e.error);
  EXPECT_EQ(e.error->text(), "The board said: The alert store is being rebuilt");

  boardsim::Options slow;
  slow.silentAfter = 1;  // hello, then nothing: the overall limit ends the wait
  boardsim::Server silent(slow);
  auto t = check(silent, 700ms);
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->text(), "Lost the connection: the check took longer than 1s");
}

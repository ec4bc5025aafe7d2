/*
 * Checks, as exact strings, the wording the monitor shows: status and detail lines, spans, clock
 * times, mute ends and the summary of a burst of alerts. The text functions get the current
 * instant as an argument and Burst gets a time point with each alert, so results don't depend on
 * when the tests run and nothing has to sleep. Time zone and language are surroundings those
 * functions pick up by themselves, so a test sets them before it asks for a text. A Burst keeps
 * state between calls, which makes the order of Add, Due and NextUpdate part of what is tested.
 */
#include "ui/text.h"
#include "ui/burst.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "support/language.h"
#include "support/zone.h"

using namespace std::chrono;

namespace {

using testsupport::InZone;

// Lets a row name just the leading fields that matter to it. A retry left at its default means no
// next try is known, and an empty board or version leaves that part out of the line.
client::Status st(client::State s, base::Instant since = {}, const std::string& reason = "", base::Instant retry = {},
                  const std::string& board = "", const std::string& version = "") {
  return client::Status{s, since, reason, retry, board, version};
}

}  // namespace

TEST(Wording, SentenceAndSpan) {
  // Outer blanks are trimmed and a full stop is added only where the text doesn't already end in a
  // mark such as "?" or ".".
  EXPECT_EQ(ui::sentence("  No answer from the board "), "No answer from the board.");
  EXPECT_EQ(ui::sentence("Is the network up?"), "Is the network up?");
  EXPECT_EQ(ui::sentence("Done."), "Done.");
  // Blank input has to stay empty, or a line with no reason would end in a lone full stop.
  EXPECT_EQ(ui::sentence("   "), "");
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {59999ms, "less than a minute"}, {60s, "1 min"},          {59min + 59s, "59 min"}, {1h + 59s, "1 h"},
      {1h + 1min, "1 h 1 min"},        {23h + 59min + 59s, "23 h 59 min"},               {24h, "1 day"},
      {47h + 59min, "1 day"},          {48h, "2 days"},         {-5s, "less than a minute"},
  };
  // Units are cut off, not rounded: 59,999 ms is still under a minute, and 1 h 59 s is "1 h" with
  // no zero minutes. From 24 h on only whole days count, so 47 h 59 min is "1 day". A negative
  // span, as when the clock was set back, reads like a very short one.
  for (const auto& c : cases) EXPECT_EQ(ui::span(c.d), c.want) << c.d.count();
}

TEST_F(InZone, ClockByDistance) {
  auto now = at("2026-03-04T10:00:00+01:00");
  struct Case {
    std::string t, now, want;
  } cases[] = {
      {"2026-03-04T09:05:00+01:00", "2026-03-04T10:00:00+01:00", "09:05"},
      {"2026-03-03T23:59:00+01:00", "2026-03-04T00:01:00+01:00", "Tue 23:59"},
      {"2026-02-26T10:00:00+01:00", "2026-03-04T10:00:00+01:00", "Feb 26 10:00"},  // exactly 144 hours
      {"2026-02-26T10:00:01+01:00", "2026-03-04T10:00:00+01:00", "Thu 10:00"},
      {"2025-12-30T22:00:00+01:00", "2026-01-02T08:00:00+01:00", "Tue 22:00"},
      {"2025-12-20T22:00:00+01:00", "2026-01-02T08:00:00+01:00", "Dec 20 2025"},
      {"2026-03-05T09:05:00+01:00", "2026-03-04T10:00:00+01:00", "Mar 5 09:05"},  // future, another day
      {"2026-03-04T09:05:00Z", "2026-03-04T10:00:00+01:00", "10:05"},            // shown in local time
  };
  (void)now;
  // The form depends on calendar day and distance. 23:59 seen two minutes later is already another
  // day and gets its weekday. At exactly 144 hours the weekday gives way to the date, one second
  // less keeps it. The weekday also holds across New Year (58 hours), while an older time in
  // another year shows the year and drops the hour.
  for (const auto& c : cases) EXPECT_EQ(ui::clock(at(c.t), at(c.now)), c.want) << c.t;
}

TEST_F(InZone, StatusAndDetailLines) {
  auto now = at("2026-03-04T14:00:00+01:00");
  struct Case {
    client::Status s;
    std::string want;
  } cases[] = {
      {st(client::NotSetUp),
       "Not set up. Open Settings and give the monitor your board's address and a Sysop Monitor token."},
      {st(client::Connecting, now, "", now + 5min), "Connecting to https://bbs.example\u2026"},
      {st(client::Connecting, now, "The board is restarting", now + 20s),
       "Reconnecting: The board is restarting. Trying again in a moment."},
      {st(client::Connecting, now, "The board is restarting", at("2026-03-04T14:07:30+01:00")),
       "Reconnecting: The board is restarting. Next try at 14:07."},
      {st(client::Connecting, now, "The board is restarting", now + 60s),
       "Reconnecting: The board is restarting. Next try at 14:01."},
      {st(client::Connecting, now, "The board is restarting", now + 59999ms),
       "Reconnecting: The board is restarting. Trying again in a moment."},
      {st(client::Connected, at("2026-03-04T09:05:00+01:00"), "", {}, "Harbour Light", "2.4.1"),
       "Connected to Harbour Light (Sorvanta 2.4.1) since 09:05."},
      {st(client::Connected, at("2026-03-04T09:05:00+01:00")), "Connected to https://bbs.example since 09:05."},
      {st(client::Lost, now - 2h - 5min, "No answer from the board"),
       "Lost contact for 2 h 5 min: No answer from the board."},
      {st(client::Lost, now - 30s, "Is the network up?", now + 10s),
       "Lost contact for less than a minute: Is the network up? Trying again in a moment."},
      {st(client::Stopped, now, ""), "Not connecting:"},
      {st(client::Stopped, now, "The token's user is not a sysop on the board"),
       "Not connecting: The token's user is not a sysop on the board."},
      {st(static_cast<client::State>(9)), ""},
  };
  // A retry less than 60 s away is "in a moment": 59,999 ms still is, 60 s gives the clock time.
  // While connecting, an empty reason selects the plain first-connection line, and the retry is
  // not mentioned even though one is set. Without a board name the address stands in for it. A
  // state outside the enum gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(ui::statusText("https://bbs.example", now, c.s), c.want);
  // A default instant means no try is planned, so callers can append the result without a check.
  EXPECT_EQ(ui::retryText({}, now), "");
  EXPECT_EQ(ui::detailText(true, ""), "Sounds are muted.");
  EXPECT_EQ(ui::detailText(false, "No sound device (x)"), "No sound device (x).");
  EXPECT_EQ(ui::detailText(true, "No sound device (x)"), "Sounds are muted. No sound device (x).");
  EXPECT_EQ(ui::detailText(false, ""), "");
  // A mute for a while says when it ends, in local time.
  EXPECT_EQ(ui::detailText(true, at("2026-03-04T14:30:00+01:00"), now, ""), "Sounds muted until 14:30.");
  // An end on the next calendar day is called "tomorrow"; the sound problem follows as its own
  // sentence.
  EXPECT_EQ(ui::detailText(true, at("2026-03-05T08:00:00+01:00"), now, "No sound device (x)"),
            "Sounds muted until tomorrow 08:00. No sound device (x).");
  // Five days ahead would be near enough for a weekday if it were past, but a future day is given
  // by date.
  EXPECT_EQ(ui::detailText(true, at("2026-03-09T08:00:00+01:00"), now, ""), "Sounds muted until Mar 9 08:00.");
  // A mute without an end falls back to the plain sentence.
  EXPECT_EQ(ui::detailText(true, {}, now, ""), "Sounds are muted.");
  // The end time counts only while muted.
  EXPECT_EQ(ui::detailText(false, at("2026-03-04T14:30:00+01:00"), now, ""), "");
  EXPECT_EQ(ui::detailText(false, {}, "07:00", now, ""), "Quiet hours until 07:00: no sounds.");
  EXPECT_EQ(ui::detailText(true, {}, "07:00", now, ""), "Sounds are muted.") << "the mute is said instead";
  // An empty quiet-hours end means no quiet hours are on.
  EXPECT_EQ(ui::detailText(false, {}, "", now, "No sound device (x)"), "No sound device (x).");
  EXPECT_EQ(ui::nextMorning(now), at("2026-03-05T08:00:00+01:00"));
  // Before 08:00 the next morning is still the same day.
  EXPECT_EQ(ui::nextMorning(at("2026-03-04T02:00:00+01:00")), at("2026-03-04T08:00:00+01:00"));
  // Only 19 hours pass between these two instants, so adding a fixed 20 hours to noon would give
  // 09:00.
  EXPECT_EQ(ui::nextMorning(at("2026-03-28T12:00:00+01:00")), at("2026-03-29T08:00:00+02:00"))
      << "summer time begins that night";
  EXPECT_EQ(ui::startOfDay(now), at("2026-03-04T00:00:00+01:00"));
  EXPECT_EQ(ui::startOfDay(at("2026-03-29T12:00:00+02:00")), at("2026-03-29T00:00:00+01:00"))
      << "the day summer time begins is 23 hours long";
  // Going back 59 hours here: 12 on the 30th, 23 on the 29th, 24 on the 28th. Subtracting 48 hours
  // from the midnight of the 30th would miss the start of the 28th by an hour.
  EXPECT_EQ(ui::startOfDay(at("2026-03-30T12:00:00+02:00"), 2), at("2026-03-28T00:00:00+01:00"))
      << "calendar days back, across the change of the clocks";
  EXPECT_EQ(ui::startOfDay(at("2026-03-01T12:00:00+01:00"), 1), at("2026-02-28T00:00:00+01:00"));
}

// In another language each line is one pattern around its parts (the reason comes translated from
// the link), times are written as there, and counts take the language's plural.
TEST_F(InZone, StatusLinesInTheSysopsLanguage) {
  auto now = at("2026-03-04T14:00:00+01:00");
  {
    testsupport::InLanguage de("de");
    // Has to come after the language is set, since the lookup uses the language in force at the
    // call.
    std::string reason = base::tx("No answer from the board");
    EXPECT_EQ(ui::statusText("b", now, st(client::Connecting, now, reason, at("2026-03-04T14:07:30+01:00"))),
              "Verbinde erneut: Keine Antwort vom Board. Nächster Versuch um 14:07.");
    // 26 h is one whole day and takes the singular; the 50 h below take the plural.
    EXPECT_EQ(ui::statusText("b", now, st(client::Lost, now - 26h, reason, now + 10s)),
              "Kein Kontakt (1 Tag): Keine Antwort vom Board. Gleich ein neuer Versuch.");
    EXPECT_EQ(ui::statusText("b", now, st(client::Lost, now - 50h, "")), "Kein Kontakt (2 Tage):");
    EXPECT_EQ(ui::detailText(true, at("2026-03-09T08:00:00+01:00"), now, ""), "Töne stummgeschaltet bis 9. Mär 08:00.");
    EXPECT_EQ(ui::clock(at("2026-03-02T09:05:00+01:00"), now), "Mo 09:05");
    ui::Burst b;
    auto t0 = ui::Burst::Clock::time_point{};
    // The first kFree alerts are shown one by one and are not counted, so one more makes the
    // summary's count 1 and tests the singular.
    for (int i = 0; i < ui::Burst::kFree + 1; ++i) b.Add("Web-Besuch", t0);
    EXPECT_EQ(b.Title(), "1 weitere Meldung");
    b.Add("Web-Besuch", t0);
    EXPECT_EQ(b.Title(), "2 weitere Meldungen");
    EXPECT_EQ(b.Body(), "Web-Besuch: 2");
  }
  testsupport::InLanguage pt("pt_BR");
  EXPECT_EQ(ui::statusText("https://bbs.example", now, st(client::NotSetUp)),
            "Não configurado. Abra Configurações e informe ao monitor o endereço do seu BBS e um token de Sysop Monitor.");
  // The connection dates from the year before, more than six days back, so the date with its year
  // replaces the time.
  EXPECT_EQ(ui::statusText("b", now, st(client::Connected, at("2025-12-24T09:05:00+01:00"), "", {}, "Farol", "2.4.1")),
            "Conectado a Farol (Sorvanta 2.4.1) desde 24 dez 2025.");
}

// Sentences with numbers and names in them, whole in each language: the line beside the window's
// dot with several boards, and a storm's summary over two boards (a line for each, no colon after a
// colon).
TEST(Wording, SentencesWithPlaceholdersAreWholeInEachLanguage) {
  // Builds the burst anew at each call, so title and body are formed in the language of the row
  // being checked.
  auto storm = [] {
    ui::Burst b;
    auto t0 = ui::Burst::Clock::time_point{};
    // Uses up the alerts that are shown singly; all six that follow therefore land in the summary,
    // four for "main" and two for "test".
    for (int i = 0; i < ui::Burst::kFree; ++i) b.Add("Web visit", t0, "main");
    for (auto [board, kind] : {std::pair{"main", "Web visit"}, {"test", "Dropped carrier"}, {"main", "Web visit"},
                               {"main", "New user"}, {"test", "Dropped carrier"}, {"main", "Web visit"}})
      b.Add(kind, t0, board);
    return b.Title() + "\n" + b.Body();
  };
  struct Case {
    const char* language;  // empty: the C locale's English
    // A function and not a finished string, because the table is built before any row's language
    // is in force.
    std::function<std::string()> say;
    const char* want;
  } cases[] = {
      {"", [] { return ui::boardsText(2, 3); }, "2 of 3 boards connected."},
      {"de", [] { return ui::boardsText(2, 3); }, "2 von 3 Boards verbunden."},
      {"pt_BR", [] { return ui::boardsText(2, 3); }, "2 de 3 BBS conectados."},
      {"", [] { return ui::boardsText(0, 2); }, "0 of 2 boards connected."},
      {"de", [] { return ui::boardsText(0, 2); }, "0 von 2 Boards verbunden."},
      {"pt_BR", [] { return ui::boardsText(0, 2); }, "0 de 2 BBS conectados."},
      {"", storm, "6 more alerts\nmain — Web visit 3, New user 1\ntest — Dropped carrier 2"},
      {"de", storm, "6 weitere Meldungen\nmain — Web visit 3, New user 1\ntest — Dropped carrier 2"},
      {"pt_BR", storm, "Mais 6 alertas\nmain — Web visit 3, New user 1\ntest — Dropped carrier 2"},
  };
  for (const auto& c : cases) {
    // Holds the row's language for this pass only. It ends with the loop body, so no row inherits
    // the language of the one before, and an empty name leaves it unset.
    std::optional<testsupport::InLanguage> in;
    if (*c.language) in.emplace(c.language);
    EXPECT_EQ(c.say(), c.want) << c.language;
  }
}

// "Until tomorrow morning" is the next 08:00 by the calendar, across both changes of the clocks in
// two zones, also in the hour before midnight when a day is 23 or 25 hours long.
TEST(NextMorning, ByTheCalendarAcrossTheChangesOfTheClocks) {
  struct Case {
    const char* zone;
    const char* now;
    const char* morning;
    const char* shown;  // the line under the status for a mute until then
  } cases[] = {
      {"Europe/Berlin", "2026-03-28T23:30:00+01:00", "2026-03-29T08:00:00+02:00", "Sounds muted until tomorrow 08:00."},
      {"Europe/Berlin", "2026-03-29T01:30:00+01:00", "2026-03-29T08:00:00+02:00", "Sounds muted until 08:00."},
      {"Europe/Berlin", "2026-10-24T23:30:00+02:00", "2026-10-25T08:00:00+01:00", "Sounds muted until tomorrow 08:00."},
      {"Europe/Berlin", "2026-10-25T02:30:00+01:00", "2026-10-25T08:00:00+01:00", "Sounds muted until 08:00."},
      {"Europe/Berlin", "2026-12-31T23:30:00+01:00", "2027-01-01T08:00:00+01:00", "Sounds muted until tomorrow 08:00."},
      {"America/New_York", "2026-03-07T23:30:00-05:00", "2026-03-08T08:00:00-04:00", "Sounds muted until tomorrow 08:00."},
      {"America/New_York", "2026-03-08T09:00:00-04:00", "2026-03-09T08:00:00-04:00", "Sounds muted until tomorrow 08:00."},
      {"America/New_York", "2026-10-31T23:30:00-04:00", "2026-11-01T08:00:00-05:00", "Sounds muted until tomorrow 08:00."},
      {"America/New_York", "2026-11-01T01:30:00-05:00", "2026-11-01T08:00:00-05:00", "Sounds muted until 08:00."},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    // The C library rereads TZ here; without this call local times could still follow the previous
    // row's zone.
    tzset();
    auto now = base::parseRFC3339(c.now)->instant;
    auto morning = ui::nextMorning(now);
    // Formats with the offset in force at the morning itself, not at "now", so the comparison
    // checks the instant and the 08:00 wall time together. From 23:30 the wait is 7.5 hours in the
    // March row for Berlin and 9.5 in the October one.
    EXPECT_EQ(base::formatRFC3339(base::Time{morning, base::local(morning).offset}), c.morning) << c.zone << " " << c.now;
    EXPECT_EQ(ui::detailText(true, morning, now, ""), c.shown) << c.zone << " " << c.now;
  }
  // Takes the last row's zone away again, so tests run later in this process don't inherit New
  // York time.
  unsetenv("TZ");
  tzset();
}

// A burst of notifications: three in any ten seconds, then one summary kept up to date at most once
// a second, until ten quiet seconds end the burst.
TEST(Burst, AFewThenOneSummaryThenQuietAgain) {
  using namespace std::chrono_literals;
  using Do = ui::Burst::Do;
  ui::Burst b;
  auto t0 = ui::Burst::Clock::time_point{} + 1000s;
  struct Step {
    std::chrono::milliseconds at;
    const char* label;
    Do want;
  } steps[] = {
      {0ms, "Web visit", Do::Notify},     {100ms, "Web visit", Do::Notify}, {200ms, "New user", Do::Notify},
      {300ms, "Web visit", Do::Summary},  {400ms, "New user", Do::Wait},    {500ms, "Web visit", Do::Wait},
      {1300ms, "Web visit", Do::Update},  {1400ms, "Web visit", Do::Wait},
  };
  // The fourth alert within ten seconds opens the summary at 300 ms. Those at 400 and 500 ms wait,
  // 1300 ms is exactly one second after the summary and may update it, and 1400 ms waits again.
  for (const auto& s : steps) EXPECT_EQ(b.Add(s.label, t0 + s.at), s.want) << s.at.count();
  // Only alerts from the summary on are counted: 300, 400, 500, 1300 and 1400 ms, not the three
  // shown singly.
  EXPECT_EQ(b.Title(), "5 more alerts");
  EXPECT_EQ(b.Body(), "Web visit: 4, New user: 1");
  ASSERT_TRUE(b.NextUpdate());
  // One second after the last update at 1300 ms, because the alert at 1400 ms is still unshown.
  EXPECT_EQ(*b.NextUpdate(), t0 + 2300ms);
  EXPECT_FALSE(b.Due(t0 + 2200ms));
  // A true answer also marks the update as sent, so Due is to be asked once per update and acted
  // upon.
  EXPECT_TRUE(b.Due(t0 + 2300ms));
  EXPECT_FALSE(b.NextUpdate()) << "sent: nothing waits";

  // Within the burst, ten seconds from the first notification do not end it; ten quiet ones do.
  EXPECT_EQ(b.Add("Web visit", t0 + 11s), Do::Update);
  // Exactly ten seconds after the alert at 11 s, which is enough to end the burst. The one at 11 s
  // came only 9.6 s after its predecessor and still belonged to it.
  EXPECT_EQ(b.Add("Web visit", t0 + 21s), Do::Notify);
  EXPECT_EQ(b.Add("Web visit", t0 + 21s + 1ms), Do::Notify);
  EXPECT_EQ(b.Add("Web visit", t0 + 21s + 2ms), Do::Notify);
  EXPECT_EQ(b.Add("Web visit", t0 + 21s + 3ms), Do::Summary);
  EXPECT_EQ(b.Title(), "1 more alert") << "a new burst counts afresh";

  // Slower than three in ten seconds: never a summary.
  ui::Burst slow;
  // Three gaps of 3.4 s make 10.2 s, so the fourth alert always finds the first one out of the
  // ten-second window.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(slow.Add("Web visit", t0 + i * 3400ms), Do::Notify) << i;

  // Many kinds: the five most frequent by name, the rest together.
  ui::Burst many;
  // Spends the single notifications on a label of its own, which keeps "x" out of the counts
  // below.
  for (int i = 0; i < 3; ++i) many.Add("x", t0);
  // Kinds 0 to 5 are added 7, 6, 5, 4, 3 and 2 times, the other 94 once each.
  for (int k = 0; k < 100; ++k)
    for (int n = 0; n <= (k < 6 ? 6 - k : 0); ++n) many.Add("kind " + std::to_string(k), t0);
  // 53 characters cover the five named kinds: five entries of 9 and four separators of 2.
  EXPECT_EQ(many.Body().substr(0, 53), "kind 0: 7, kind 1: 6, kind 2: 5, kind 3: 4, kind 4: 3") << many.Body();
  // The rest is the 2 of kind 5 plus 94 single alerts, so "others" counts alerts and not kinds.
  EXPECT_TRUE(many.Body().ends_with(", others: 96")) << many.Body();
}

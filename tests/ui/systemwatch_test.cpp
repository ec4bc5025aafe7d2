// Sleep and wake as the system watch sees them: from the login manager, and from the clocks.
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>

#include "ui/systemwatch.h"

using namespace std::chrono_literals;

// Where no login manager says so, a sleep is seen from the clocks at the next tick, once.
TEST(SystemWatch, ASleepNobodyAnnouncedIsSeenFromTheClocks) {
  std::chrono::nanoseconds asleep{5s};
  ui::SystemWatch watch(nullptr, [&] { return asleep; });
  int woke = 0;
  QObject::connect(&watch, &ui::SystemWatch::woke, [&] { ++woke; });
  watch.tick();
  asleep += 1s;  // the clocks' own drift
  watch.tick();
  EXPECT_EQ(woke, 0);
  asleep += 40min;
  watch.tick();
  watch.tick();
  EXPECT_EQ(woke, 1);
}

// One wake per sleep, whoever says it first: the login manager's PrepareForSleep(false), or the
// clocks at a tick just before it; a PrepareForSleep(false) with no sleep announced is no wake.
TEST(SystemWatch, OneWakePerSleep) {
  struct Case {
    const char* steps;  // T, F: PrepareForSleep(true / false); z: the computer sleeps 40 minutes; t: a tick
    int wakes;
  } cases[] = {
      {"F", 0}, {"tFt", 0}, {"TF", 1}, {"TzFt", 1}, {"TztF", 1}, {"ztF", 1}, {"zFt", 1}, {"TzFTzF", 2}, {"TztFTztF", 2},
  };
  for (const auto& c : cases) {
    std::chrono::nanoseconds asleep{5s};
    ui::SystemWatch watch(nullptr, [&] { return asleep; });
    int woke = 0;
    QObject::connect(&watch, &ui::SystemWatch::woke, [&] { ++woke; });
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'z') asleep += 40min;
      if (*s == 't') watch.tick();
      if (*s == 'T' || *s == 'F') {
        ASSERT_TRUE(QMetaObject::invokeMethod(&watch, "prepareForSleep", Qt::DirectConnection, Q_ARG(bool, *s == 'T')));
      }
    }
    EXPECT_EQ(woke, c.wakes) << c.steps;
  }
}

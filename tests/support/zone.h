#pragma once
// Local wall-clock times in a fixed zone that changes its clocks, for the tests of what the window
// says about days and hours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/time.h"

namespace testsupport {

class InZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  static base::Instant at(const std::string& rfc3339) { return base::parseRFC3339(rfc3339)->instant; }
};

}  // namespace testsupport

#pragma once
// When to try again after a failure.
#include <chrono>

namespace client::detail {

// The delay before attempt n after transient failures: min doubled n times, at most max, varied
// by up to 20 per cent either way.
std::chrono::nanoseconds backoff(int n, std::chrono::nanoseconds min, std::chrono::nanoseconds max);

}  // namespace client::detail

#include "client/retry.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace client::detail {

namespace {

// A uniform number in [0, 1) with 53 random bits, from one source for the whole process.
double uniform() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mu);
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

}  // namespace

std::chrono::nanoseconds backoff(int n, std::chrono::nanoseconds min, std::chrono::nanoseconds max) {
  auto d = min;
  while (n > 0 && d < max) {
    d *= 2;
    --n;
  }
  if (d > max) d = max;
  double u = uniform();
  double base = static_cast<double>(d.count());
  return std::chrono::nanoseconds(static_cast<int64_t>(base + (2 * u - 1) * (0.2 * base)));
}

}  // namespace client::detail

// The generators follow their formulas literally, in double precision and in the order written:
// a rearranged formula rounds differently, and the tones must be the same everywhere.
#include <algorithm>
#include <cmath>

#include "tones/tones.h"

namespace tones::synth {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// The 128-bit state is advanced first, wrapping modulo 2^128, and the output is mixed from the new
// state, so the first number returned already depends on one step. Forcing the low half odd before
// the last multiplication keeps that step reversible modulo 2^64.
uint64_t PCG::next() {
  const uint128 mul = (static_cast<uint128>(0x2360ED051FC65DA4ULL) << 64) | 0x4385DF649FCCF645ULL;
  const uint128 inc = (static_cast<uint128>(0x5851F42D4C957F2DULL) << 64) | 0x14057B7EF767814FULL;
  state_ = state_ * mul + inc;
  uint64_t h = static_cast<uint64_t>(state_ >> 64);
  uint64_t l = static_cast<uint64_t>(state_);
  h ^= h >> 32;
  h *= 0xDA942042E4DD58B5ULL;
  h ^= h >> 48;
  h *= (l | 1);
  return h;
}

// Adds to what the buffer holds, so overlapping spans mix. The wave gets seconds since the span's
// own start and is called once per sample in rising order, which waves that carry state between
// calls rely on.
void span(std::vector<double>& buf, double start, double length, double volume, double attack, double release,
          const std::function<double(double)>& wave) {
  int64_t first = static_cast<int64_t>(start * kRate);
  int64_t count = static_cast<int64_t>(length * kRate);
  double A = attack * kRate;
  double R = release * kRate;
  for (int64_t i = 0; i < count; ++i) {
    int64_t at = first + i;
    if (at >= static_cast<int64_t>(buf.size())) break;
    // An attack of zero never reaches the division, since A > i is then false even at i = 0.
    double envelope = A > static_cast<double>(i) ? static_cast<double>(i) / A : 1;
    if (R > static_cast<double>(count - i)) envelope = std::min(envelope, static_cast<double>(count - i) / R);
    buf[static_cast<size_t>(at)] += wave(static_cast<double>(i) / kRate) * (envelope * volume);
  }
}

std::vector<double>& phoneRing(std::vector<double>& buf) {
  const double ratios[3] = {1, 2.76, 5.4}, weights[3] = {1, 0.45, 0.2};
  for (double burst : {0.0, 0.62}) {
    // Strokes start 25 ms apart but last 160 ms, so each rings on under the next few. The last
    // starts at 0.62 + 0.4 = 1.02 s and ends at 1.18 s.
    for (int j = 0; j <= 16; ++j) {
      double f = j % 2 == 0 ? 1230 : 1385;
      span(buf, burst + j / 40.0, 0.16, 1, 0.001, 0.02, [&](double t) {
        double sum = 0;
        for (int p = 0; p < 3; ++p) sum += weights[p] * std::sin(2 * kPi * f * ratios[p] * t);
        return std::exp(-t / 0.035) * sum;
      });
    }
  }
  return buf;
}

std::vector<double>& busySignal(std::vector<double>& buf) {
  for (double burst : {0.0, 1.0})
    span(buf, burst, 0.5, 1, 0.01, 0.015,
         [](double t) { return std::sin(2 * kPi * 480 * t) + std::sin(2 * kPi * 620 * t); });
  return buf;
}

std::vector<double>& modemHandshake(std::vector<double>& buf) {
  // The fixed seed makes each rendering identical. The draws are shared in sequence by the bits,
  // the chord phases and the hiss, so adding or moving one changes all that follows.
  PCG rng(1994, 34);
  // Answer tone.
  span(buf, 0, 0.24, 0.5, 0.01, 0.02,
       [](double t) { return std::sin(2 * kPi * 2100 * t) * (1 + 0.2 * std::sin(2 * kPi * 15 * t)); });
  // Data burst: phase-continuous frequency-shift keying at 300 bits per second.
  bool bits[80];
  for (bool& b : bits) b = (rng.next() & 1) == 1;
  double last = -1, phase = 0;
  span(buf, 0.28, 0.24, 0.45, 0.005, 0.01, [&](double t) {
    int index = static_cast<int>(static_cast<int64_t>(300 * t) % 80);
    double f = bits[index] ? 1850 : 1650;
    // Phase grows by the step since the previous sample, so a change of frequency bends the wave
    // without a jump, which would click. The negative start value of last skips the first sample.
    if (last >= 0) phase += (t - last) * 2 * kPi * f;
    last = t;
    return std::sin(phase);
  });
  // Probing chord, heard twice.
  struct probe {
    double freq, phase, weight;
  };
  std::vector<probe> chord;
  for (int j = 1; j <= 25; ++j) {
    double f = 150.0 * j;
    // Multiples of 150 are exact in a double, so comparing with == is reliable here. A skipped
    // frequency draws no phase.
    if (f == 900 || f == 1200 || f == 1800 || f == 2400) continue;
    chord.push_back({f, 2 * kPi * rng.uniform(), 1 / (1 + j / 6.0)});
  }
  auto chordWave = [&](double t) {
    double sum = 0;
    for (const auto& p : chord) sum += p.weight * std::sin(2 * kPi * p.freq * t + p.phase);
    return sum;
  };
  span(buf, 0.58, 0.4, 0.42, 0.008, 0.03, chordWave);
  span(buf, 1.08, 0.4, 0.42, 0.008, 0.03, chordWave);
  // Line hiss: white noise through two one-pole low-pass filters, the band between them.
  double a1 = 1 - std::exp(-2 * kPi * 3200 / kRate);
  double a2 = 1 - std::exp(-2 * kPi * 300 / kRate);
  double low1 = 0, low2 = 0;
  span(buf, 1.52, 0.32, 0.9, 0.01, 0.15, [&](double) {
    double white = 2 * rng.uniform() - 1;
    low1 = low1 + a1 * (white - low1);
    // Uses low1 as just updated; the difference returned keeps roughly 300 to 3200 Hz.
    low2 = low2 + a2 * (low1 - low2);
    return low1 - low2;
  });
  return buf;
}

}  // namespace tones::synth

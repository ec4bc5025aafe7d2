/*
 * Holds the fixed table of tones and turns an entry into samples. A tone is described either by a
 * list of notes or by a generator from synth with a stated length. Rendering takes the length from
 * Duration, sizes a buffer by it, lets the generator or the notes add into that buffer in double
 * precision, and finally scales the whole to one common peak.
 */
#include "tones/tones.h"

#include <algorithm>
#include <cmath>

#include "base/i18n.h"

namespace tones {

namespace {
constexpr double kPi = 3.14159265358979323846;

std::vector<ToneNote> notes(std::initializer_list<ToneNote> n) { return n; }
}  // namespace

// Built on the first call and kept until the program ends, so the reference stays good. An entry
// with a generator must state its seconds, as Duration cannot work them out; entries made of notes
// leave them 0.
const std::vector<Tone>& All() {
  static const std::vector<Tone> all = {
      {"knock", N_("Knock"), notes({{520, 0, 0.09, 1.0, true}, {520, 0.17, 0.09, 1.0, true}}), 0, {}},
      {"rise", N_("Rising pair"), notes({{659.25, 0, 0.35, 1.0, false}, {880, 0.13, 0.5, 1.0, false}}), 0, {}},
      {"fall", N_("Falling pair"), notes({{880, 0, 0.35, 1.0, false}, {659.25, 0.13, 0.5, 1.0, false}}), 0, {}},
      {"chime", N_("Chime"), notes({{1046.5, 0, 1.1, 1.0, false}, {1567.98, 0, 0.8, 0.25, false}}), 0, {}},
      {"fanfare", N_("Fanfare"),
       notes({{523.25, 0, 0.25, 0.9, false}, {659.25, 0.1, 0.25, 0.9, false}, {783.99, 0.2, 0.25, 0.9, false},
              {1046.5, 0.3, 0.8, 1.0, false}}),
       0, {}},
      {"pop", N_("Pop"), notes({{1318.51, 0, 0.08, 0.8, false}, {1760, 0.08, 0.18, 0.8, false}}), 0, {}},
      {"dingdong", N_("Ding-dong"), notes({{659.25, 0, 0.8, 1.0, false}, {523.25, 0.4, 1.1, 1.0, false}}), 0, {}},
      {"blip", N_("Blip"), notes({{880, 0, 0.18, 0.9, false}}), 0, {}},
      {"falling", N_("Falling"),
       notes({{392, 0, 0.35, 1.0, false}, {329.63, 0.25, 0.35, 1.0, false}, {261.63, 0.5, 0.9, 1.0, false}}), 0, {}},
      {"back", N_("Coming back"),
       notes({{523.25, 0, 0.2, 0.9, false}, {659.25, 0.09, 0.2, 0.9, false}, {783.99, 0.18, 0.55, 1.0, false}}), 0, {}},
      {"flurry", N_("Flurry"),
       notes({{1046.5, 0, 0.12, 0.7, false},
              {1174.66, 0.05, 0.12, 0.7, false},
              {1318.51, 0.1, 0.12, 0.7, false},
              {1396.91, 0.15, 0.12, 0.7, false},
              {1567.98, 0.2, 0.4, 0.8, false}}),
       0, {}},
      {"low", N_("Low tone"), notes({{293.665, 0, 0.6, 1.0, false}}), 0, {}},
      {"ring", N_("Phone ring"), {}, 1.3, synth::phoneRing},
      {"modem", N_("Modem handshake"), {}, 1.85, synth::modemHandshake},
      {"busy", N_("Busy signal"), {}, 1.5, synth::busySignal},
  };
  return all;
}

// The name must match exactly, case included; the caller gets a copy of the entry.
std::optional<Tone> Find(const std::string& name) {
  for (const auto& t : All())
    if (t.Name == name) return t;
  return std::nullopt;
}

std::chrono::nanoseconds Duration(const Tone& t) {
  double seconds = 0;
  if (t.Generate) {
    seconds = t.Seconds;
  } else {
    // The latest end counts, not the last note listed: the chime's second note ends at 0.8 s, but
    // its first rings until 1.1 s.
    for (const auto& n : t.Notes) seconds = std::max(seconds, n.Start + n.Length);
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

std::vector<float> Render(const Tone& t) {
  int64_t ns = Duration(t).count();
  double seconds = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  // The extra sample means that even a tone of no length gives a buffer of one.
  size_t n = static_cast<size_t>(seconds * kRate) + 1;
  std::vector<double> buf(n, 0.0);
  if (t.Generate) t.Generate(buf);
  for (const auto& note : t.Notes) {
    std::vector<double> weights = note.Percussive ? std::vector<double>{1, 0.6, 0.4, 0.25} : std::vector<double>{1, 0.35, 0.12};
    // The decay is tied to the note's length: a percussive note falls to e^-7, about 0.001, by its
    // end, and any other to e^-4.6, about 0.01.
    double tau = note.Percussive ? note.Length / 7 : note.Length / 4.6;
    int64_t first = static_cast<int64_t>(note.Start * kRate);
    int64_t count = static_cast<int64_t>(kRate * note.Length);
    for (int64_t i = 0; i < count; ++i) {
      int64_t at = first + i;
      if (at >= static_cast<int64_t>(n)) break;
      double time = static_cast<double>(i) / kRate;
      double envelope = std::exp(-time / tau);
      // Ramps the start up from zero so that the note does not click; at sample 88 the factor is
      // about 0.5. The fade below does the same for the end, and in a short note both factors
      // apply.
      if (static_cast<double>(i) < 176.4) envelope = envelope * static_cast<double>(i) / 176.4;
      if (static_cast<double>(count - i) < 352.8) envelope = envelope * static_cast<double>(count - i) / 352.8;
      double value = 0;
      // Weight k - 1 belongs to the k-th harmonic, so the first is the note's own frequency.
      for (size_t k = 1; k <= weights.size(); ++k)
        value += weights[k - 1] * std::sin(2 * kPi * note.Freq * static_cast<double>(k) * time);
      buf[static_cast<size_t>(at)] += value * (envelope * note.Volume);
    }
  }
  double peak = 0;
  for (double v : buf) peak = std::max(peak, std::fabs(v));
  std::vector<float> out(n, 0.0f);
  // The loudest sample lands at 0.6 in size whatever the tone, so note volumes matter only
  // relative to each other within one tone. A silent buffer skips the division by zero and stays
  // all zeros.
  if (peak != 0)
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(buf[i] * 0.6 / peak);
  return out;
}

}  // namespace tones

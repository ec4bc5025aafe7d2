#pragma once
// The fifteen built-in sounds, synthesised on demand. No sound file ships with the monitor: every
// default cue names one of these. The same tone renders to the same samples on every machine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tones {

inline constexpr int kRate = 44100;

struct ToneNote {
  double Freq;
  double Start;
  double Length;
  double Volume;
  bool Percussive;
};

struct Tone {
  std::string Name;
  std::string Label;  // English, as the catalogue has it: shown through base::tx
  std::vector<ToneNote> Notes;
  double Seconds = 0;
  // Adds a generated sound into the buffer and returns it; empty for a note tone.
  std::function<std::vector<double>&(std::vector<double>&)> Generate;
};

const std::vector<Tone>& All();
std::optional<Tone> Find(const std::string& name);
std::chrono::nanoseconds Duration(const Tone& t);
// Mono samples at 44,100 per second, peaking at 0.6.
std::vector<float> Render(const Tone& t);

namespace synth {
// Adds one enveloped stretch of a wave into the buffer. The wave is called once per sample, in
// order, with the time since the stretch began.
void span(std::vector<double>& buf, double start, double length, double volume, double attack, double release,
          const std::function<double(double)>& wave);
std::vector<double>& phoneRing(std::vector<double>& buf);
std::vector<double>& busySignal(std::vector<double>& buf);
std::vector<double>& modemHandshake(std::vector<double>& buf);

// g++'s 128-bit integer; __extension__ marks it as the deliberate compiler extension it is.
__extension__ typedef unsigned __int128 uint128;

// The modem's random source: PCG with a 128-bit state and the DXSM output.
class PCG {
 public:
  PCG(uint64_t hi, uint64_t lo) : state_((static_cast<uint128>(hi) << 64) | lo) {}
  uint64_t next();
  double uniform() { return static_cast<double>(next() & ((uint64_t{1} << 53) - 1)) * 0x1.0p-53; }

 private:
  uint128 state_;
};
}  // namespace synth

}  // namespace tones

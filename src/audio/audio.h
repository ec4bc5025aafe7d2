#pragma once
// The sound player: turns a cue's setting into sound on the default output, one sound at a time
// from a queue of four, on a thread of its own. It opens the output on the first sound, closes it
// to rest between sounds, cuts off anything that runs too long, and reports each distinct problem
// once, in one sentence.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "cues/setting.h"

namespace audio {

inline constexpr int kRate = 44100;

// A loaded sound as stereo frames. Destroying it releases what it holds.
class Stream {
 public:
  virtual ~Stream() = default;
  // Fills frames from the front; gives how many and whether more may follow.
  virtual std::pair<size_t, bool> Fill(std::vector<std::array<double, 2>>& frames) = 0;
  virtual std::optional<base::Error> Err() const = 0;
};

// The sound as it would be played: the file (cut to ten seconds, resampled to 44,100 Hz) when
// File is set, else the built-in tone.
base::Result<std::unique_ptr<Stream>> Load(const cues::Setting& s);
// The same decoding of a file's bytes held in memory; the name's extension decides as a path's does.
base::Result<std::unique_ptr<Stream>> LoadBytes(std::string_view bytes, const std::string& name);
// The whole sound in the output format: interleaved little-endian 32-bit float stereo. A tone's
// bytes are shared with every later call for it, never copied.
using Sound = std::shared_ptr<const std::string>;
base::Result<Sound> Render(const cues::Setting& s);
// Where the computer keeps its own sounds: $SystemRoot/Media where that variable is set (as on
// Windows), else /usr/share/sounds.
std::string SystemSounds();

class Player {
 public:
  // Starts the player's thread at once; the output is opened with the first sound.
  explicit Player(std::function<void(const std::string&)> onProblem);
  // Closes and joins the thread.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Queues the sound without waiting; with four waiting it is dropped.
  void Play(const cues::Setting& s);
  // Whether the sound can be loaded, without playing it.
  std::optional<base::Error> Check(const cues::Setting& s);
  // Ends the thread and any sound playing; later calls do nothing. Does not wait.
  void Close();

 private:
  void run(std::stop_token st);
  void playOne(const cues::Setting& s, std::stop_token st);
  std::optional<std::string> open();
  void rest();
  void report(const std::string& text);
  bool waitStop(std::stop_token st, std::chrono::milliseconds d);

  std::function<void(const std::string&)> onProblem_;
  std::mutex qmu_;  // guards queue_ and idle_
  std::condition_variable qcv_;
  std::condition_variable restcv_;  // woken by the stop alone
  std::deque<cues::Setting> queue_;
  bool idle_ = false;  // the thread waits for a sound
  std::mutex mu_;  // guards device_, opened_, openErr_ and problem_
  unsigned device_ = 0;
  bool opened_ = false;  // the output has opened once
  std::optional<std::string> openErr_;
  std::string problem_;
  std::jthread thread_;  // last: started once everything above exists
};

}  // namespace audio

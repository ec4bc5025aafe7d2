// The player's thread and the audio output (SDL2, which reaches PulseAudio, PipeWire or ALSA).
#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "audio/audio.h"
#include "base/i18n.h"

namespace audio {

namespace {

// ALSA prints its complaints on standard error by itself, which would reach the sysop's console
// or log; the player reports problems in its own words instead.
void quietALSA(const char*, int, const char*, int, const char*, ...) {}

// What SDL says when there is no output, in the sysop's language for the texts a desktop meets
// (no sound server, no card, a driver that is not there); any other text as SDL words it.
std::string sdlWords(const std::string& said) {
  static const char* const known[] = {
      N_("No available audio device"),
      NF_("Audio target '%s' not available"),
      NF_("ALSA: Couldn't open audio device: %s"),
      N_("Could not connect to PulseAudio server"),
      N_("Could not connect to PulseAudio"),
      N_("PulseAudio could not find a default sink"),
      N_("PipeWire could not find a default sink"),
  };
  for (const char* pattern : known) {
    std::string_view p = pattern;
    auto hole = p.find("%s");
    if (hole == std::string_view::npos) {
      if (said == p) return base::tx(pattern);
      continue;
    }
    auto head = p.substr(0, hole), tail = p.substr(hole + 2);
    if (said.size() >= head.size() + tail.size() && said.starts_with(head) && said.ends_with(tail))
      return base::tf(pattern, said.substr(head.size(), said.size() - head.size() - tail.size()));
  }
  return said;
}

}  // namespace

Player::Player(std::function<void(const std::string&)> onProblem)
    : onProblem_(std::move(onProblem)), thread_([this](std::stop_token st) { run(st); }) {}

Player::~Player() {
  Close();
  if (thread_.joinable()) thread_.join();
}

void Player::Play(const cues::Setting& s) {
  bool idle;
  {
    std::lock_guard l(qmu_);
    if (queue_.size() >= 4) return;
    queue_.push_back(s);
    idle = idle_;
  }
  // Only an idle thread is woken, and out of the lock: woken under it, it would at once wait for
  // the lock, a second wake. A thread playing takes the sound from the queue when it is done.
  if (idle) qcv_.notify_one();
}

std::optional<base::Error> Player::Check(const cues::Setting& s) {
  auto loaded = Load(s);
  if (!loaded) return loaded.error();
  return std::nullopt;
}

void Player::Close() {
  thread_.request_stop();
  // Taken once, so that a wait that has not seen the stop yet is waiting when woken.
  { std::lock_guard l(qmu_); }
  qcv_.notify_all();
  restcv_.notify_all();
}

bool Player::waitStop(std::stop_token st, std::chrono::milliseconds d) {
  // A cv of its own: a sound queued meanwhile must not wake the thread before its time.
  std::unique_lock l(qmu_);
  return restcv_.wait_for(l, d, [&] { return st.stop_requested(); });
}

void Player::run(std::stop_token st) {
  for (;;) {
    cues::Setting next;
    {
      std::unique_lock l(qmu_);
      idle_ = true;
      qcv_.wait(l, [&] { return st.stop_requested() || !queue_.empty(); });
      idle_ = false;
      if (st.stop_requested()) break;
      next = queue_.front();
      queue_.pop_front();
    }
    playOne(next, st);
  }
  rest();
  std::lock_guard l(mu_);
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::optional<std::string> Player::open() {
  std::lock_guard l(mu_);
  if (device_ || openErr_) return openErr_;
  std::string failure;
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    snd_lib_error_set_handler(quietALSA);
    // SDL would otherwise take over SIGINT and SIGTERM, and the program would no longer quit on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) failure = SDL_GetError();
  }
  if (failure.empty()) {
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    // SDL hands the output a block at a time and the sound server asks for about one block ahead,
    // so a sound queued while the output runs waits behind up to two: 1,024 frames (23 ms) keeps
    // that within the 100 ms the output may hold, at 43 wakes a second while a sound plays.
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) failure = SDL_GetError();
  }
  if (failure.empty()) {
    opened_ = true;
    return std::nullopt;
  }
  // An output that worked before and is gone now (unplugged, the server restarting) is tried
  // again with the next sound.
  if (opened_) return base::tf("The sound device failed: %s", sdlWords(failure));
  openErr_ = base::tf("No sound device (%s). Sounds come back when the monitor is restarted with one",
                      sdlWords(failure));
  // Never tried again: let SDL's threads (ALSA's device watcher wakes several times a second) go.
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return openErr_;
}

// Closing is the output's rest: SDL writes silence for as long as a device is open, paused or not,
// waking its thread every block and keeping that silence queued in the sound server ahead of the
// next sound. Closed, nothing runs, and the next sound opens a stream that starts with it.
void Player::rest() {
  std::lock_guard l(mu_);
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void Player::report(const std::string& text) {
  bool changed;
  {
    std::lock_guard l(mu_);
    changed = text != problem_;
    problem_ = text;
  }
  if (changed && onProblem_) onProblem_(text);
}

void Player::playOne(const cues::Setting& s, std::stop_token st) {
  // Rendered first: a bad file is said as such even with no device, and the output is opened
  // only when there is something to play.
  auto bytes = Render(s);
  if (!bytes) return report(base::tf("Could not play a sound: %s", bytes.error()));
  if (auto err = open()) return report(*err);
  unsigned dev = device_;
  // Queued before the output runs, so that a fresh output's first block begins with the sound.
  SDL_QueueAudio(dev, (*bytes)->data(), static_cast<Uint32>((*bytes)->size()));
  SDL_PauseAudioDevice(dev, 0);
  auto cutOff = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  bool failed = false;
  while (Uint32 queued = SDL_GetQueuedAudioSize(dev)) {
    // Woken once when the sound should be over, not every few milliseconds while it plays.
    auto left = std::chrono::milliseconds(queued / (kRate * 2 * sizeof(float) / 1000));
    if (waitStop(st, std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(20), std::chrono::milliseconds(500)))) {
      SDL_ClearQueuedAudio(dev);
      SDL_PauseAudioDevice(dev, 1);
      return;
    }
    if (SDL_GetAudioDeviceStatus(dev) == SDL_AUDIO_STOPPED) {
      failed = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= cutOff) {
      SDL_ClearQueuedAudio(dev);
      break;
    }
  }
  if (failed) {
    std::string why = SDL_GetError();
    rest();  // a fresh output for the next sound
    return report(base::tf("The sound device failed: %s", sdlWords(why)));
  }
  report("");
  // What was queued last is still in the output's buffer: let it finish, and keep the sounds
  // apart, before resting.
  if (waitStop(st, std::chrono::milliseconds(200))) return;
  {
    std::lock_guard l(qmu_);
    if (!queue_.empty()) return;
  }
  rest();
}

}  // namespace audio

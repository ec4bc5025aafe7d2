#include <fcntl.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <mutex>

#include "audio/audio.h"
#include "base/i18n.h"
#include "base/text.h"
#include "tones/tones.h"

namespace audio {

namespace {

// A rendered tone: mono samples heard on both channels.
class samples : public Stream {
 public:
  explicit samples(std::vector<float> data) : data_(std::move(data)) {}
  std::pair<size_t, bool> Fill(std::vector<std::array<double, 2>>& frames) override {
    if (pos_ >= data_.size()) return {0, false};
    size_t n = std::min(frames.size(), data_.size() - pos_);
    for (size_t i = 0; i < n; ++i) frames[i] = {data_[pos_ + i], data_[pos_ + i]};
    pos_ += n;
    return {n, true};
  }
  std::optional<base::Error> Err() const override { return std::nullopt; }

 private:
  std::vector<float> data_;
  size_t pos_ = 0;
};

// A decoded file, already cut and resampled.
class frames : public Stream {
 public:
  explicit frames(std::vector<std::array<double, 2>> data) : data_(std::move(data)) {}
  std::pair<size_t, bool> Fill(std::vector<std::array<double, 2>>& out) override {
    if (pos_ >= data_.size()) return {0, false};
    size_t n = std::min(out.size(), data_.size() - pos_);
    std::copy(data_.begin() + static_cast<long>(pos_), data_.begin() + static_cast<long>(pos_ + n), out.begin());
    pos_ += n;
    return {n, true};
  }
  std::optional<base::Error> Err() const override { return std::nullopt; }

 private:
  std::vector<std::array<double, 2>> data_;
  size_t pos_ = 0;
};

std::string lastElement(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension(const std::string& path) {
  std::string name = lastElement(path);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : base::lower(name.substr(dot));
}

// What a sound file may claim before anything is allocated for it. 384,000 Hz is the highest rate
// that recorders and editors offer (eight times 48 kHz); 64 channels is four times what surround
// and ambisonic files use. A header beyond either is no sound anyone made, and would make the
// ten-second cut mean nothing.
// From below: the lowest rate real files use is 8,000 Hz (telephone speech, and the sound sets
// made for it); a few old formats went to 4,000 or 5,512 Hz. 1,000 Hz leaves room under all of
// them, while a header claiming less would have the resampler stretch each frame by up to 44,100,
// with memory growing by that ratio.
constexpr int kMinRate = 1'000;
constexpr int kMaxRate = 384'000;
constexpr int kMaxChannels = 64;

base::Result<std::vector<std::array<double, 2>>> decode(SNDFILE* f, const SF_INFO& info, const std::string& name) {
  auto failed = [&](const std::string& why) {
    return base::fail(base::say("%s could not be read as a sound: %s", name, why));
  };
  // Read in slices and keep two channels: memory stays at what the ten seconds at the output rate
  // need, whatever the file's rate, channels or length.
  constexpr sf_count_t kSlice = 4096;
  const sf_count_t limit = static_cast<sf_count_t>(10) * info.samplerate;
  std::vector<double> slice(static_cast<size_t>(kSlice * info.channels));
  std::vector<double> stereo(static_cast<size_t>(kSlice) * 2);
  std::vector<std::array<double, 2>> out;
  out.reserve(static_cast<size_t>(10 * kRate) + 64);
  std::unique_ptr<std::remove_pointer_t<soxr_t>, void (*)(soxr_t)> resampler(nullptr, soxr_delete);
  if (info.samplerate != kRate) {
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(soxr_create(info.samplerate, kRate, 2, &err, &io, &q, nullptr));
    if (err) return failed(err);
  }
  std::vector<std::array<double, 2>> resampled(static_cast<size_t>(kSlice) * kRate / static_cast<size_t>(info.samplerate) + 64);
  auto emit = [&](const double* in, size_t frames) -> std::optional<std::string> {
    if (!resampler) {
      for (size_t i = 0; i < frames; ++i) out.push_back({in[i * 2], in[i * 2 + 1]});
      return std::nullopt;
    }
    // A null input flushes what the resampler still holds.
    for (;;) {
      size_t used = 0, made = 0;
      soxr_error_t err = soxr_process(resampler.get(), in, frames, &used, resampled.data(), resampled.size(), &made);
      if (err) return std::string(err);
      out.insert(out.end(), resampled.begin(), resampled.begin() + static_cast<long>(made));
      if (in) {
        in += used * 2;
        frames -= used;
        if (frames == 0) return std::nullopt;
      } else if (made == 0) {
        return std::nullopt;
      }
    }
  };
  for (sf_count_t read = 0; read < limit;) {
    sf_count_t got = sf_readf_double(f, slice.data(), std::min(kSlice, limit - read));
    if (sf_error(f) != SF_ERR_NO_ERROR) return failed(sf_strerror(f));
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      double l = slice[static_cast<size_t>(i * info.channels)];
      stereo[static_cast<size_t>(i) * 2] = l;
      stereo[static_cast<size_t>(i) * 2 + 1] = info.channels > 1 ? slice[static_cast<size_t>(i * info.channels + 1)] : l;
    }
    if (auto err = emit(stereo.data(), static_cast<size_t>(got))) return failed(*err);
    read += got;
  }
  if (resampler)
    if (auto err = emit(nullptr, 0)) return failed(*err);
  return out;
}

// The decoder that the extension names, within the bounds above, cut and resampled. Takes f.
base::Result<std::unique_ptr<Stream>> fromFile(SNDFILE* f, const SF_INFO& info, const std::string& name, bool wav) {
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(f, sf_close);
  int major = info.format & SF_FORMAT_TYPEMASK;
  int minor = info.format & SF_FORMAT_SUBMASK;
  // The extension names the decoder: a file that is something else under that name is refused.
  if (wav && major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
    return base::fail(base::say("%s could not be read as a sound: it is not a WAV file", name));
  if (!wav && (major != SF_FORMAT_OGG || minor != SF_FORMAT_VORBIS))
    return base::fail(base::say("%s could not be read as a sound: it is not an Ogg Vorbis file", name));
  if (info.samplerate <= 0) return base::fail(base::say("%s has no sample rate", name));
  if (info.channels <= 0) return base::fail(base::say("%s could not be read as a sound: it has no channels", name));
  if (info.samplerate > kMaxRate)
    return base::fail(
        base::say("%s could not be read as a sound: its rate of %d Hz is beyond any sound's", name, info.samplerate));
  if (info.samplerate < kMinRate)
    return base::fail(
        base::say("%s could not be read as a sound: its rate of %d Hz is below any sound's", name, info.samplerate));
  if (info.channels > kMaxChannels)
    return base::fail(base::say("%s could not be read as a sound: it claims %d channels", name, info.channels));
  try {
    auto out = decode(f, info, name);
    if (!out) return base::fail(out.error());
    return std::unique_ptr<Stream>(new frames(std::move(*out)));
  } catch (const std::bad_alloc&) {
    return base::fail(base::say("%s could not be read as a sound: there is not enough memory", name));
  }
}

// Whether the name's extension asks for the WAV decoder (true) or the Ogg one (false).
base::Result<bool> wavByName(const std::string& path) {
  std::string ext = extension(path);
  if (ext == ".wav") return true;
  if (ext == ".ogg" || ext == ".oga") return false;
  return base::fail(base::say("%s is not a WAV or OGG file (.wav, .ogg or .oga)", lastElement(path)));
}

base::Result<std::unique_ptr<Stream>> loadFile(const std::string& path) {
  std::string name = lastElement(path);
  auto wav = wavByName(path);
  if (!wav) return base::fail(wav.error());
  // Without blocking, so that a FIFO under a sound's name cannot hold the open; what was opened is
  // then checked to be a plain file, the only kind that ends.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::fail(base::systemError("open " + path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::fail(base::say("%s could not be read as a sound: it is not a regular file", name));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, 1);
  if (!f) {
    std::string why = sf_strerror(nullptr);
    ::close(fd);
    return base::fail(base::say("%s could not be read as a sound: %s", name, why));
  }
  return fromFile(f, info, name, *wav);
}

// libsndfile reading from bytes in memory.
struct Memory {
  std::string_view bytes;
  sf_count_t at = 0;
  static sf_count_t size(void* m) { return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* p) {
    auto* m = static_cast<Memory*>(p);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : size(p);
    sf_count_t to = base + offset;
    if (to < 0 || to > size(p)) return -1;
    return m->at = to;
  }
  static sf_count_t read(void* out, sf_count_t n, void* p) {
    auto* m = static_cast<Memory*>(p);
    sf_count_t take = std::max<sf_count_t>(0, std::min(n, size(p) - m->at));
    std::memcpy(out, m->bytes.data() + m->at, static_cast<size_t>(take));
    m->at += take;
    return take;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* p) { return static_cast<Memory*>(p)->at; }
};

}  // namespace

base::Result<std::unique_ptr<Stream>> LoadBytes(std::string_view bytes, const std::string& name) {
  auto wav = wavByName(name);
  if (!wav) return base::fail(wav.error());
  Memory m{bytes};
  SF_VIRTUAL_IO io{Memory::size, Memory::seek, Memory::read, Memory::write, Memory::tell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
  if (!f) return base::fail(base::say("%s could not be read as a sound: %s", name, sf_strerror(nullptr)));
  return fromFile(f, info, name, *wav);
}

base::Result<std::unique_ptr<Stream>> Load(const cues::Setting& s) {
  if (!s.File.empty()) return loadFile(s.File);
  auto tone = tones::Find(s.Tone);
  if (!tone) return base::fail(base::say("there is no built-in sound %s", base::quote(s.Tone)));
  return std::unique_ptr<Stream>(new samples(tones::Render(*tone)));
}

namespace {

std::string bytesOf(Stream& stream) {
  // The output's format: 32-bit float, left and right.
  std::string bytes;
  std::vector<std::array<double, 2>> chunk(4096);
  for (;;) {
    auto [n, more] = stream.Fill(chunk);
    for (size_t i = 0; i < n; ++i) {
      float lr[2] = {static_cast<float>(chunk[i][0]), static_cast<float>(chunk[i][1])};
      static_assert(std::endian::native == std::endian::little, "the output format is little-endian");
      bytes.append(reinterpret_cast<const char*>(lr), sizeof lr);
    }
    if (!more) break;
  }
  return bytes;
}

}  // namespace

base::Result<Sound> Render(const cues::Setting& s) {
  if (s.File.empty()) {
    // A tone's output is the same every time: made once, when it first plays, and kept for the life
    // of the program (all fifteen together hold about 4 MB).
    auto tone = tones::Find(s.Tone);
    if (!tone) return base::fail(base::say("there is no built-in sound %s", base::quote(s.Tone)));
    static std::mutex mu;
    static std::map<std::string, Sound> cache;
    std::lock_guard l(mu);
    auto it = cache.find(tone->Name);
    if (it == cache.end()) {
      samples stream(tones::Render(*tone));
      it = cache.emplace(tone->Name, std::make_shared<const std::string>(bytesOf(stream))).first;
    }
    return it->second;
  }
  auto stream = Load(s);
  if (!stream) return base::fail(stream.error());
  auto bytes = std::make_shared<const std::string>(bytesOf(**stream));
  if (auto err = (*stream)->Err()) return base::fail(*err);
  return bytes;
}

std::string SystemSounds() {
  const char* root = std::getenv("SystemRoot");
  if (root && *root) return std::string(root) + "/Media";
  return "/usr/share/sounds";
}

}  // namespace audio

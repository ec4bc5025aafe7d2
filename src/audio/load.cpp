#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "audio/audio.h"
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

base::Result<std::unique_ptr<Stream>> loadFile(const std::string& path) {
  std::string ext = extension(path);
  std::string name = lastElement(path);
  bool wav = ext == ".wav";
  if (!wav && ext != ".ogg" && ext != ".oga")
    return base::fail(name + " is not a WAV or OGG file (.wav, .ogg or .oga)");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail(base::systemError("open " + path, errno));
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, 1);
  if (!f) {
    std::string why = sf_strerror(nullptr);
    ::close(fd);
    return base::fail(name + " could not be read as a sound: " + why);
  }
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(f, sf_close);
  int major = info.format & SF_FORMAT_TYPEMASK;
  int minor = info.format & SF_FORMAT_SUBMASK;
  // The extension names the decoder: a file that is something else under that name is refused.
  if (wav && major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
    return base::fail(name + " could not be read as a sound: it is not a WAV file");
  if (!wav && (major != SF_FORMAT_OGG || minor != SF_FORMAT_VORBIS))
    return base::fail(name + " could not be read as a sound: it is not an Ogg Vorbis file");
  if (info.samplerate <= 0) return base::fail(name + " has no sample rate");
  if (info.channels <= 0) return base::fail(name + " could not be read as a sound: it has no channels");

  // Ten seconds at the most, whatever the file holds.
  sf_count_t limit = static_cast<sf_count_t>(10) * info.samplerate;
  std::vector<double> raw(static_cast<size_t>(std::min<sf_count_t>(info.frames > 0 ? info.frames : limit, limit)) *
                          static_cast<size_t>(info.channels));
  sf_count_t got = sf_readf_double(f, raw.data(), static_cast<sf_count_t>(raw.size()) / info.channels);
  if (sf_error(f) != SF_ERR_NO_ERROR)
    return base::fail(name + " could not be read as a sound: " + sf_strerror(f));
  std::vector<double> stereo(static_cast<size_t>(got) * 2);
  for (sf_count_t i = 0; i < got; ++i) {
    double l = raw[static_cast<size_t>(i * info.channels)];
    double r = info.channels > 1 ? raw[static_cast<size_t>(i * info.channels + 1)] : l;
    stereo[static_cast<size_t>(i) * 2] = l;
    stereo[static_cast<size_t>(i) * 2 + 1] = r;
  }
  if (info.samplerate != kRate && got > 0) {
    size_t outFrames = static_cast<size_t>(static_cast<double>(got) * kRate / info.samplerate + 1);
    std::vector<double> resampled(outFrames * 2);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = soxr_oneshot(info.samplerate, kRate, 2, stereo.data(), static_cast<size_t>(got),
                                    nullptr, resampled.data(), outFrames, &done, &io, &q, nullptr);
    if (err) return base::fail(name + " could not be read as a sound: " + err);
    resampled.resize(done * 2);
    stereo = std::move(resampled);
  }
  std::vector<std::array<double, 2>> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = {stereo[i * 2], stereo[i * 2 + 1]};
  return std::unique_ptr<Stream>(new frames(std::move(out)));
}

// A tone renders to the same samples every time, so each is rendered once for the life of the
// program (all fifteen together hold about 2 MB).
const std::vector<float>& rendered(const tones::Tone& tone) {
  static std::mutex mu;
  static std::map<std::string, std::vector<float>> cache;
  std::lock_guard l(mu);
  auto it = cache.find(tone.Name);
  if (it == cache.end()) it = cache.emplace(tone.Name, tones::Render(tone)).first;
  return it->second;
}

}  // namespace

base::Result<std::unique_ptr<Stream>> Load(const cues::Setting& s) {
  if (!s.File.empty()) return loadFile(s.File);
  auto tone = tones::Find(s.Tone);
  if (!tone) return base::fail("there is no built-in sound " + base::quote(s.Tone));
  return std::unique_ptr<Stream>(new samples(rendered(*tone)));
}

base::Result<std::string> Render(const cues::Setting& s) {
  auto stream = Load(s);
  if (!stream) return base::fail(stream.error());
  std::string bytes;
  std::vector<std::array<double, 2>> chunk(4096);
  for (;;) {
    auto [n, more] = (*stream)->Fill(chunk);
    for (size_t i = 0; i < n; ++i) {
      float lr[2] = {static_cast<float>(chunk[i][0]), static_cast<float>(chunk[i][1])};
      static_assert(std::endian::native == std::endian::little, "the output format is little-endian");
      bytes.append(reinterpret_cast<const char*>(lr), sizeof lr);
    }
    if (!more) break;
  }
  if (auto err = (*stream)->Err()) return base::fail(*err);
  return bytes;
}

std::string SystemSounds() {
  const char* root = std::getenv("SystemRoot");
  if (root && *root) return std::string(root) + "/Media";
  return "/usr/share/sounds";
}

}  // namespace audio

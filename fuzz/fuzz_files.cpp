// config.json and state.json as found on disk: reading never crashes, and whatever reads well
// is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    config::Config c = config::Defaults();
    if (!config::DecodeConfig(text, c)) {
      config::Config back = config::Defaults();
      if (config::DecodeConfig(config::EncodeConfig(c), back) || !(back == c)) std::abort();
    }
  } else {
    config::State s;
    if (!config::DecodeState(text, s)) {
      config::State back;
      if (config::DecodeState(config::EncodeState(s), back) || !(back == s)) std::abort();
    }
  }
  return 0;
}

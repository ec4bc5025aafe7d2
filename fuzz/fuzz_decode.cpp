// Whatever a board sends, Decode answers with a message or an error and never crashes.
#include <cstdint>
#include <cstdlib>

#include "protocol/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto d = protocol::Decode(bytes);
  if (!d.error && d.message.Type == "alert") {
    if (!d.message.Alert || !protocol::ValidID(d.message.Alert->ID)) std::abort();
    if (protocol::CompareIDs(d.message.Alert->ID, d.message.Alert->ID) != 0) std::abort();
  }
  int ab = protocol::CompareIDs(d.message.Latest, d.message.Oldest);
  if (protocol::CompareIDs(d.message.Oldest, d.message.Latest) != -ab) std::abort();
  return 0;
}

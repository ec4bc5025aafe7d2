// Whatever a board sends, Decode answers with a message or an error and never crashes; the reader
// for bytes with room after them (the link's) takes every message the general one takes, and
// reads it the same way, also into a message it read something else into before.
#include <cstdint>
#include <cstdlib>
#include <string>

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

  std::string roomy(bytes);
  roomy.append(protocol::kDecodePadding, '\0');
  auto p = protocol::DecodePadded(std::string_view(roomy.data(), size));
  if (!d.error) {
    if (p.error) std::abort();
    auto a = d.message, b = p.message;
    if (a.Alert && b.Alert) {
      // The same object, perhaps written differently (numbers as given, or as read).
      if (a.Alert->Details.empty() != b.Alert->Details.empty()) std::abort();
      a.Alert->Details = b.Alert->Details = "";
    }
    if (!(a == b)) std::abort();
  }

  // Read into a message used before (an alert with every field, as in a flood), the same bytes
  // give the same message as read afresh: nothing of the one before is left.
  static protocol::Message reused = [] {
    std::string first =
        R"({"type":"alert","alert":{"id":"9-9","time":"t","type":"k","text":"x","link":"/l","details":{"a":1}},)"
        R"("board":"b","version":"v","latest":"1-1","oldest":"0-1","error":"e","message":"m","time":"t")"
        "}";
    first.append(protocol::kDecodePadding, '\0');
    protocol::Message m;
    if (protocol::DecodePaddedInto(std::string_view(first.data(), first.size() - protocol::kDecodePadding), m))
      std::abort();
    return m;
  }();
  protocol::Message again = reused;
  auto err = protocol::DecodePaddedInto(std::string_view(roomy.data(), size), again);
  if (err.has_value() != p.error.has_value()) std::abort();
  if (!err && !(again == p.message)) std::abort();
  return 0;
}

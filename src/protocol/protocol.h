#pragma once
// The board link's vocabulary: board addresses, the wire records of the monitor stream, and the
// ordering of alert identifiers. Everything here is a pure function of its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace protocol {

inline constexpr std::string_view ProtocolName = "sorvanta-monitor/1";
inline constexpr std::string_view StreamPath = "/api/v1/monitor";

// A kind of alert that the board reports.
struct AlertType {
  std::string Type;
  std::string Label;
  std::string Hint;
  bool operator==(const AlertType&) const = default;
};

// One thing that happened on the board.
struct Alert {
  std::string ID;
  std::string Time;  // RFC 3339 as received
  std::string Type;
  std::string Text;
  std::string Link;
  std::string Details;  // the "details" object as compact JSON, empty when none
  bool operator==(const Alert&) const = default;
  // Field by field, each string trading its buffer: std::swap would move every string three times.
  friend void swap(Alert& a, Alert& b) noexcept {
    a.ID.swap(b.ID);
    a.Time.swap(b.Time);
    a.Type.swap(b.Type);
    a.Text.swap(b.Text);
    a.Link.swap(b.Link);
    a.Details.swap(b.Details);
  }
};

// Any message from the board.
struct Message {
  std::string Type;
  std::string Protocol;
  std::string Board;
  std::string Version;
  std::string Latest;
  std::vector<protocol::AlertType> Types;
  std::string Oldest;
  std::optional<protocol::Alert> Alert;
  std::string Time;
  std::string Error;
  std::string Message;
  bool operator==(const protocol::Message&) const = default;
};

// The monitor's one request.
struct Resume {
  std::string Type = "resume";
  std::string After;
  int Recent = 0;
  // Compact JSON with the keys in order and the empty ones left out.
  std::string Encode() const;
};

// The canonical address: lower-case scheme and host, no trailing slash.
base::Result<std::string> NormaliseBoard(std::string_view address);
// The monitor stream's ws:// or wss:// address.
base::Result<std::string> StreamURL(std::string_view address);
// The address of a page on the board; links that lead anywhere else are refused.
base::Result<std::string> PageURL(std::string_view address, std::string_view link);

// A board's address normalised once, for the pages of every alert from it: an alert's page is
// then the address joined to its link, the link alone checked.
class BoardAddress {
 public:
  static base::Result<BoardAddress> Of(std::string_view address);
  const std::string& str() const { return normalised_; }

 private:
  explicit BoardAddress(std::string normalised) : normalised_(std::move(normalised)) {}
  std::string normalised_;
};
base::Result<std::string> PageURL(const BoardAddress& board, std::string_view link);

struct Decoded {
  protocol::Message message;  // filled as far as it could be, also on error
  std::optional<base::Error> error;
};
Decoded Decode(std::string_view bytes);
// The same, for bytes followed by at least kDecodePadding readable bytes of any value (a buffer
// with room to spare): the fast path then reads them where they are, without a copy.
inline constexpr size_t kDecodePadding = 64;
Decoded DecodePadded(std::string_view bytes);
// DecodePadded into a message that is used again and again: what the bytes hold replaces all of
// it, and its strings keep their room, so a stream of alerts allocates nothing.
std::optional<base::Error> DecodePaddedInto(std::string_view bytes, Message& into);
// DecodePaddedInto for text whose UTF-8 nobody checked yet: checked here, in the JSON reader's own
// pass over the bytes. notUTF8: set when they are not UTF-8 (an error then, whatever else they are).
std::optional<base::Error> DecodeTextInto(std::string_view bytes, Message& into, bool& notUTF8);

bool ValidID(std::string_view id);
// The two numbers of a valid identifier, which order it as CompareIDs does; none for an invalid one.
std::optional<std::pair<uint64_t, uint64_t>> IDNumbers(std::string_view id);
// -1 when a is older than b, 0 when equal, 1 when newer; invalid ones sort before all valid ones.
int CompareIDs(std::string_view a, std::string_view b);
Resume ResumeRecent(int n);

}  // namespace protocol

// Board addresses as typed and links as boards send them: the canonical address is stable, never
// ends in "/", and a page is always on the board itself.
#include <boost/url/parse.hpp>
#include <cstdint>
#include <cstdlib>

#include "protocol/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view address = in.substr(0, nl);
  std::string_view link = nl == std::string_view::npos ? "/" : in.substr(nl + 1);
  auto board = protocol::NormaliseBoard(address);
  auto stream = protocol::StreamURL(address);
  if (board.has_value() != stream.has_value()) std::abort();
  if (board) {
    if (board->ends_with("/")) std::abort();
    auto again = protocol::NormaliseBoard(*board);
    if (!again || *again != *board) std::abort();
    auto page = protocol::PageURL(address, link);
    if (page && !page->starts_with(*board + "/")) std::abort();
    // The page is the board's address joined to the link, only the link checked: the whole must
    // still be an address.
    if (page && !boost::urls::parse_uri(*page)) std::abort();
  }
  return 0;
}

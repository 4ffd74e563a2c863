// Feeds arbitrary client bytes to the SOCKS5 negotiator in pieces that the input picks,
// and stops on any answer that breaks what its owner relies on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "ssh-engine/Socks5Negotiator.h"

namespace {

using corvanthel::ssh_engine::Socks5Event;
using corvanthel::ssh_engine::Socks5Negotiator;

void require(bool holds) {
  if (!holds) std::abort();
}

// A host text is valid UTF-8 (checked loosely: no byte that UTF-8 never uses).
bool plausibleUtf8(const std::string& host) {
  for (unsigned char c : host) {
    if (c == 0xC0 || c == 0xC1 || c >= 0xF5) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the largest piece; the rest is the client's stream.
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  Socks5Negotiator negotiator;
  int connects = 0;
  bool closed = false;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min(piece, stream.size() - at);
    for (const Socks5Event& event : negotiator.feed(stream.subspan(at, n))) {
      require(!closed);  // a close is always the last answer
      if (const auto* connect = std::get_if<Socks5Event::Connect>(&event.value)) {
        require(++connects == 1 && connect->port != 0 && plausibleUtf8(connect->host));
      } else if (const auto* send = std::get_if<Socks5Event::Send>(&event.value)) {
        require(connects == 0 && (send->bytes.size() == 2 || send->bytes.size() == 10));
      } else {
        closed = true;
      }
    }
    require(negotiator.buffered().size() <= Socks5Negotiator::kMaxBuffered);
    at += n;
  }
  (void)negotiator.takeBuffered();
  return 0;
}

// Feeds arbitrary server bytes to the Telnet filter in pieces that the input picks, and
// stops when the pieces come out other than the whole stream does, or when the filter
// hands the terminal or the server anything it may not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ssh-engine/TelnetFilter.h"

namespace {

using corvanthel::ssh_engine::TelnetFilter;
namespace telnet = corvanthel::ssh_engine::telnet;

void require(bool holds) {
  if (!holds) std::abort();
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Every answer is a refusal: IAC DONT or IAC WONT, then the option code.
bool onlyRefusals(const std::vector<std::uint8_t>& reply) {
  if (reply.size() % 3 != 0) return false;
  for (std::size_t at = 0; at < reply.size(); at += 3) {
    if (reply[at] != telnet::iac) return false;
    if (reply[at + 1] != telnet::dont && reply[at + 1] != telnet::wont) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the largest piece; the rest is the server's stream.
  const std::size_t piece = std::size_t{data[0]} % 16 + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  TelnetFilter whole;
  const TelnetFilter::Output once = whole.process(stream);

  TelnetFilter pieces;
  TelnetFilter::Output joined;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min(piece, stream.size() - at);
    const TelnetFilter::Output out = pieces.process(stream.subspan(at, n));
    append(joined.terminal, out.terminal);
    append(joined.reply, out.reply);
    at += n;
  }
  require(joined.terminal == once.terminal && joined.reply == once.reply);
  require(pieces.state() == whole.state());

  // The terminal gets at most what came in, the server nothing but refusals, at most one
  // for each three bytes.
  require(once.terminal.size() <= stream.size());
  require(onlyRefusals(once.reply));
  require(once.reply.size() <= stream.size());
  return 0;
}

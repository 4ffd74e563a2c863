// Feeds arbitrary server bytes to the SFTP packet decoder and to the client's framing.

#include <cstddef>
#include <cstdint>

#include "ssh-engine/SFTPClient.h"
#include "ssh-engine/SFTPCodec.h"

namespace {

class NullChannel : public corvanthel::ssh_engine::SFTPChannel {
 public:
  std::optional<corvanthel::ssh_engine::SFTPError> send(corvanthel::ssh_engine::Bytes) override { return std::nullopt; }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto parsed = corvanthel::ssh_engine::parseResponse(bytes);
  if (parsed) {
    (void)corvanthel::ssh_engine::responseID(*parsed);
  } else {
    (void)parsed.error().description();
  }
  // The same bytes as a stream of framed packets, cut in two at a point the input picks.
  corvanthel::ssh_engine::SFTPClient client(std::make_shared<NullChannel>());
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  client.receive(bytes.subspan(0, cut));
  client.receive(bytes.subspan(cut));
  client.channelClosed();
  return 0;
}

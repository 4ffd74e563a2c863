// Arbitrary bytes as an export file and as a payload: reading must fail cleanly or give
// values that write and read back the same (settings without real numbers).
#include "vault-format/PayloadJson.h"
#include "vault-format/VaultFormatCodec.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto envelope = VaultFormatCodec::parse(bytes)) {
    auto text = VaultFormatCodec::serialize(*envelope);
    if (!text) std::abort();
    auto again = VaultFormatCodec::parse(*text);
    if (!again || !(*again == *envelope)) std::abort();
  }
  if (auto payload = VaultFormat::decodePayloadText(bytes)) {
    for (const auto& [key, value] : payload->settings) {
      if (value.asDouble()) return 0;  // a whole real is written like an integer
    }
    auto text = VaultFormat::payloadText(*payload);
    if (!text) std::abort();
    auto again = VaultFormat::decodePayloadText(*text);
    if (!again || !(*again == *payload)) std::abort();
  }
  return 0;
}

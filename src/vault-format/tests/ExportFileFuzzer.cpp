// Arbitrary bytes as an export file and as a payload: reading must fail cleanly or give
// values that write and read back the same (settings without real numbers).
#include "vault-format/PayloadJson.h"
#include "vault-format/VaultFormatCodec.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto envelope = corvanthel::vault_format::VaultFormatCodec::parse(bytes)) {
    auto text = corvanthel::vault_format::VaultFormatCodec::serialize(*envelope);
    if (!text) std::abort();
    auto again = corvanthel::vault_format::VaultFormatCodec::parse(*text);
    if (!again || !(*again == *envelope)) std::abort();
  }
  if (auto payload = corvanthel::vault_format::decodePayloadText(bytes)) {
    for (const auto& [key, value] : payload->settings) {
      if (value.asDouble()) return 0;  // a whole real is written like an integer
    }
    auto text = corvanthel::vault_format::payloadText(*payload);
    if (!text) std::abort();
    auto again = corvanthel::vault_format::decodePayloadText(*text);
    if (!again || !(*again == *payload)) std::abort();
  }
  return 0;
}

// Arbitrary bytes as an export file and as a payload: reading must fail cleanly or give
// values that write and read back the same. A setting that is a whole real number is
// written like an integer and reads back as one, so a payload read back is held to the
// text it writes: that text must write again unchanged.
#include "vault-format/PayloadJson.h"
#include "vault-format/VaultFormatCodec.h"

#include <algorithm>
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
    const bool anyReal = std::any_of(payload->settings.begin(), payload->settings.end(),
                                     [](const auto& setting) { return setting.second.asDouble() != nullptr; });
    auto text = corvanthel::vault_format::payloadText(*payload);
    if (!text) std::abort();
    auto again = corvanthel::vault_format::decodePayloadText(*text);
    if (!again || (!anyReal && !(*again == *payload))) std::abort();
    auto textAgain = corvanthel::vault_format::payloadText(*again);
    if (!textAgain || *textAgain != *text) std::abort();
  }
  return 0;
}

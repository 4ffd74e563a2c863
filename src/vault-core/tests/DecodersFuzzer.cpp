// Whatever text comes in, the key-slot, host-settings and S3-secret readers must not
// crash, and whatever they accept must write back to a text that reads the same.
#include "vault-core/KeyslotFile.h"
#include "vault-core/RemoteConfig.h"
#include "vault-core/S3SecretCodec.h"

#include <cstddef>
#include <cstdint>

using namespace corvanthel::vault_core;

namespace {

template <class T>
void roundTrip(std::string_view text) {
  if (auto value = corvanthel::vault_core::RemoteConfigCodec::decode<T>(text)) {
    if (corvanthel::vault_core::RemoteConfigCodec::decode<T>(corvanthel::vault_core::RemoteConfigCodec::encode(*value)) != value) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto file = decodeKeyslotFile(text); file.ok()) {
    auto again = decodeKeyslotFile(encodeKeyslotFile(*file));
    if (!again.ok() || *again != *file) __builtin_trap();
  }
  roundTrip<FTPConfig>(text);
  roundTrip<S3Config>(text);
  roundTrip<GDriveConfig>(text);
  if (auto pair = corvanthel::vault_core::S3SecretCodec::decode(text)) {
    if (corvanthel::vault_core::S3SecretCodec::decode(corvanthel::vault_core::S3SecretCodec::encode(pair->secretKey, pair->sessionToken)) != pair) {
      __builtin_trap();
    }
  }
  return 0;
}

// Feeds arbitrary bytes to the key importer: as key and certificate text, as the binary
// key inside a valid armour, and as a private section of an unencrypted key. Encrypted
// keys are decrypted only when their round count is small, so that each input stays fast.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ssh-engine/OpenSSHKeyFile.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"

namespace {

using namespace corvanthel::ssh_engine;

std::uint32_t roundsOf(const std::vector<std::uint8_t>& options) {
  if (options.size() < 4) return 0;
  const std::uint32_t saltLength = (std::uint32_t(options[0]) << 24) |
                                   (std::uint32_t(options[1]) << 16) |
                                   (std::uint32_t(options[2]) << 8) | options[3];
  if (options.size() - 4 < std::size_t(saltLength) + 4) return 0;
  const auto* r = options.data() + 4 + saltLength;
  return (std::uint32_t(r[0]) << 24) | (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) |
         r[3];
}

void importText(std::string_view text) {
  (void)SSHPrivateKeyImporter::info(text);
  (void)SSHPrivateKeyImporter::keyType(text);
  (void)SSHPrivateKeyImporter::parseCertificate(text);
  auto envelope = SSHPrivateKeyImporter::readEnvelope(text);
  if (!envelope) return;
  (void)SSHPrivateKeyImporter::readPrivateSection(*envelope, std::nullopt);
  if (envelope->cipherName != "none" && roundsOf(envelope->kdfOptions) <= 2) {
    (void)SSHPrivateKeyImporter::parseWithPublicLine(text, "passphrase");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      importText(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
      break;
    case 1: {
      // The bytes after the magic, so that most inputs reach the field readers.
      corvanthel::base::WipedBytes binary(kOpenSSHKeyMagic.begin(), kOpenSSHKeyMagic.end());
      binary.insert(binary.end(), rest.begin(), rest.end());
      importText(armour(binary));
      break;
    }
    default: {
      OpenSSHEnvelope envelope;
      envelope.cipherName = "none";
      envelope.privateSection.assign(rest.begin(), rest.end());
      (void)SSHPrivateKeyImporter::readPrivateSection(envelope, std::nullopt);
      break;
    }
  }
  return 0;
}

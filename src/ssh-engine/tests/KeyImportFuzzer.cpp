// Feeds arbitrary bytes to the key importer: as key and certificate text, as the binary
// key inside a valid armour, and as a private section of an unencrypted key. Every
// encrypted key is decrypted. The key derivation's cost is the round count the file asks
// for, bounded by the importer (bcrypt::kMaxBcryptRounds, seconds); a key that asks for
// more than two rounds within that bound is decrypted at one or two rounds instead (its
// count's parity), which runs the same code but for the derivation's loop, so that each
// input stays fast and an input that is slow all the same is a finding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bcrypt/OpenSSHKeyCrypto.h"
#include "ssh-engine/OpenSSHKeyFile.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"

namespace {

using namespace corvanthel::ssh_engine;

// Where the round count sits in the bcrypt options (a string salt, then the count), if
// the options hold one.
std::optional<std::size_t> roundsAt(const std::vector<std::uint8_t>& options) {
  if (options.size() < 4) return std::nullopt;
  const std::uint32_t saltLength = (std::uint32_t(options[0]) << 24) |
                                   (std::uint32_t(options[1]) << 16) |
                                   (std::uint32_t(options[2]) << 8) | options[3];
  if (options.size() - 4 < std::size_t(saltLength) + 4) return std::nullopt;
  return 4 + std::size_t(saltLength);
}

std::uint32_t readRounds(const std::vector<std::uint8_t>& options, std::size_t at) {
  return (std::uint32_t(options[at]) << 24) | (std::uint32_t(options[at + 1]) << 16) |
         (std::uint32_t(options[at + 2]) << 8) | options[at + 3];
}

// Whether deriving the key takes the time the count asks for: more than two rounds that
// the importer does not refuse.
bool slowRounds(const OpenSSHEnvelope& envelope) {
  const auto at = roundsAt(envelope.kdfOptions);
  if (!at) return false;
  const std::uint32_t rounds = readRounds(envelope.kdfOptions, *at);
  return rounds > 2 && rounds <= corvanthel::bcrypt::kMaxBcryptRounds;
}

// The envelope with a slow round count brought down to one or two.
OpenSSHEnvelope withFewRounds(OpenSSHEnvelope envelope) {
  const std::size_t at = *roundsAt(envelope.kdfOptions);
  const std::uint32_t rounds = readRounds(envelope.kdfOptions, at) % 2 + 1;
  envelope.kdfOptions[at] = envelope.kdfOptions[at + 1] = envelope.kdfOptions[at + 2] = 0;
  envelope.kdfOptions[at + 3] = static_cast<std::uint8_t>(rounds);
  return envelope;
}

void importText(std::string_view text) {
  (void)SSHPrivateKeyImporter::info(text);
  (void)SSHPrivateKeyImporter::keyType(text);
  (void)SSHPrivateKeyImporter::parseCertificate(text);
  auto envelope = SSHPrivateKeyImporter::readEnvelope(text);
  if (!envelope) return;
  (void)SSHPrivateKeyImporter::readPrivateSection(*envelope, std::nullopt);
  if (envelope->cipherName == "none") return;
  if (slowRounds(*envelope)) {
    (void)SSHPrivateKeyImporter::readPrivateSection(withFewRounds(*envelope), "passphrase");
  } else {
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

/*
 * Makes key pairs and writes them as OpenSSH text. Each kind fills two buffers in SSH wire form, a
 * public blob and a private record, which then go into a plain or an encrypted key file. The
 * public line is built from the same blob, so both texts describe one key.
 */
#include "ssh-engine/SSHKeyGenerator.h"

#include <sodium.h>

#include "ssh-engine/CurveKeys.h"
#include "ssh-engine/OpenSSHKeyFile.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "base/Sodium.h"

namespace corvanthel::ssh_engine {
namespace {

// The first string of a public blob: its key type.
std::string blobKeyType(std::span<const std::uint8_t> blob) {
  if (blob.size() < 4) return {};
  const std::size_t n = (std::size_t(blob[0]) << 24) | (std::size_t(blob[1]) << 16) |
                        (std::size_t(blob[2]) << 8) | blob[3];
  // The length is big-endian and capped at the bytes present: 00 00 00 0B asks for 11 bytes,
  // enough for "ssh-ed25519".
  return std::string(reinterpret_cast<const char*>(blob.data()) + 4, std::min(n, blob.size() - 4));
}

}  // namespace

std::string GeneratedKey::keyType() const { return SSHPrivateKeyImporter::keyType(publicLine); }

GeneratedKey SSHKeyGenerator::writePrivateKeyFile(std::span<const std::uint8_t> publicBlob,
                                                  std::span<const std::uint8_t> privateRecord,
                                                  std::string_view comment) {
  // Must come before the random number below, which libsodium supplies.
  base::ensureSodium();
  const auto file = unencryptedKeyFile(publicBlob, privateRecord, comment, randombytes_random());
  return {armour(file),
          publicLineFromBlob(blobKeyType(publicBlob), publicBlob) + " " + std::string(comment)};
}

std::optional<GeneratedKey> SSHKeyGenerator::generate(Kind kind, std::string_view comment) {
  return generate(kind, comment, {});
}

std::optional<GeneratedKey> SSHKeyGenerator::generate(Kind kind, std::string_view comment,
                                                      std::string_view passphrase) {
  base::WipedBytes blob, record;
  switch (kind) {
    case Kind::ed25519: {
      auto pair = generateEd25519();
      if (!pair) return std::nullopt;
      // The stored secret is 64 bytes, the 32-byte seed followed by the 32-byte public key, which
      // is the size the importer insists on.
      base::WipedBytes secret(pair->seed);
      secret.insert(secret.end(), pair->publicKey.begin(), pair->publicKey.end());
      appendString(blob, std::string_view("ssh-ed25519"));
      appendString(blob, pair->publicKey);
      appendString(record, std::string_view("ssh-ed25519"));
      appendString(record, pair->publicKey);
      appendString(record, std::span<const std::uint8_t>(secret));
      break;
    }
    case Kind::ecdsaP256: {
      auto pair = generateP256();
      if (!pair) return std::nullopt;
      // Blob and record begin with the same three strings; the record alone goes on to the scalar.
      for (auto* out : {&blob, &record}) {
        appendString(*out, std::string_view("ecdsa-sha2-nistp256"));
        appendString(*out, std::string_view("nistp256"));
        appendString(*out, std::span<const std::uint8_t>(pair->point));
      }
      // An mpint whose top bit is set gains a leading zero byte, so a 32-byte scalar can take 33
      // here.
      appendString(record, std::span<const std::uint8_t>(mpint(pair->scalar)));
      break;
    }
  }
  if (passphrase.empty()) return writePrivateKeyFile(blob, record, comment);
  base::ensureSodium();
  std::uint8_t salt[16];
  // A fresh salt makes the same passphrase give a different encryption key for each file.
  randombytes_buf(salt, sizeof salt);
  const auto file = encryptedKeyFile(blob, record, comment, randombytes_random(), passphrase, salt,
                                     kPassphraseRounds);
  if (!file) return std::nullopt;
  return GeneratedKey{armour(*file),
                      publicLineFromBlob(blobKeyType(blob), blob) + " " + std::string(comment)};
}

}  // namespace corvanthel::ssh_engine

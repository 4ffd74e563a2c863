#include "ssh-engine/OpenSSHKeyFile.h"

#include <sodium.h>

#include "base/Base64.h"
#include "bcrypt/OpenSSHKeyCrypto.h"

namespace corvanthel::ssh_engine {

void appendUInt32(base::WipedBytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void appendString(base::WipedBytes& out, std::span<const std::uint8_t> bytes) {
  appendUInt32(out, std::uint32_t(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendString(base::WipedBytes& out, std::string_view text) {
  appendString(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

base::WipedBytes mpint(std::span<const std::uint8_t> value) {
  std::size_t skip = 0;
  while (skip + 1 < value.size() && value[skip] == 0) ++skip;
  base::WipedBytes out;
  if (value.empty()) {
    out.push_back(0);
    return out;
  }
  if (value[skip] & 0x80) out.push_back(0);
  out.insert(out.end(), value.begin() + std::ptrdiff_t(skip), value.end());
  return out;
}

std::string armour(std::span<const std::uint8_t> binaryKey) {
  constexpr std::size_t kLine = 70;
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  std::string encoded(sodium_base64_encoded_len(binaryKey.size(), variant), '\0');
  base::WipeOnExit wipeEncoded(encoded);
  sodium_bin2base64(encoded.data(), encoded.size(), binaryKey.data(), binaryKey.size(), variant);
  const std::size_t length = encoded.size() - 1;  // without the NUL sodium writes
  const std::size_t lines = (length + kLine - 1) / kLine;

  std::string text;
  text.reserve(kOpenSSHBeginMarker.size() + kOpenSSHEndMarker.size() + 2 + length + lines);
  text.append(kOpenSSHBeginMarker).push_back('\n');
  for (std::size_t at = 0; at < length; at += kLine) {
    text.append(encoded, at, std::min(kLine, length - at)).push_back('\n');
  }
  text.append(kOpenSSHEndMarker).push_back('\n');
  return text;
}

namespace {

// Check integer twice, record, comment, padding 1, 2, 3, ... to a multiple of `block`.
base::WipedBytes privateSection(std::span<const std::uint8_t> privateRecord,
                                std::string_view comment, std::uint32_t checkInteger,
                                std::size_t block) {
  base::WipedBytes section;
  section.reserve(8 + privateRecord.size() + 4 + comment.size() + block);
  appendUInt32(section, checkInteger);
  appendUInt32(section, checkInteger);
  section.insert(section.end(), privateRecord.begin(), privateRecord.end());
  appendString(section, comment);
  for (std::uint8_t pad = 1; section.size() % block != 0; ++pad) section.push_back(pad);
  return section;
}

base::WipedBytes keyFile(std::string_view cipher, std::string_view kdf,
                         std::span<const std::uint8_t> kdfOptions,
                         std::span<const std::uint8_t> publicBlob,
                         std::span<const std::uint8_t> section) {
  base::WipedBytes file(kOpenSSHKeyMagic.begin(), kOpenSSHKeyMagic.end());
  file.reserve(kOpenSSHKeyMagic.size() + 4 * 6 + cipher.size() + kdf.size() + kdfOptions.size() +
               publicBlob.size() + section.size());
  appendString(file, cipher);
  appendString(file, kdf);
  appendString(file, kdfOptions);
  appendUInt32(file, 1);
  appendString(file, publicBlob);
  appendString(file, section);
  return file;
}

}  // namespace

std::optional<base::WipedBytes> encryptedKeyFile(
    std::span<const std::uint8_t> publicBlob, std::span<const std::uint8_t> privateRecord,
    std::string_view comment, std::uint32_t checkInteger, std::string_view passphrase,
    std::span<const std::uint8_t> salt, std::uint32_t rounds) {
  constexpr std::string_view kCipher = "aes256-ctr";
  const auto plain = privateSection(privateRecord, comment, checkInteger, 16);
  auto encrypted = bcrypt::OpenSSHKeyCrypto::encrypt(kCipher, salt, rounds, passphrase, plain);
  if (!encrypted) return std::nullopt;
  base::WipedBytes options;
  appendString(options, salt);
  appendUInt32(options, rounds);
  return keyFile(kCipher, "bcrypt", options, publicBlob, *encrypted);
}

base::WipedBytes unencryptedKeyFile(std::span<const std::uint8_t> publicBlob,
                                    std::span<const std::uint8_t> privateRecord,
                                    std::string_view comment, std::uint32_t checkInteger) {
  return keyFile("none", "none", {}, publicBlob,
                 privateSection(privateRecord, comment, checkInteger, 8));
}

std::string publicLineFromBlob(std::string_view keyType, std::span<const std::uint8_t> blob) {
  return std::string(keyType) + " " + base::base64Encode(blob);
}

}  // namespace corvanthel::ssh_engine

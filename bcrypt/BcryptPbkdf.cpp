/*
 * Derives key bytes of a chosen length from a password and a salt. The password is hashed once;
 * each 32-byte block then hashes the salt with its own counter, runs bcryptHash for the requested
 * rounds and XORs the results together. The blocks are interleaved across the output rather than
 * laid end to end.
 */
#include "bcrypt/BcryptPbkdf.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <memory>

#include "bcrypt/Blowfish.h"

namespace bcryptkit {
namespace {

using Digest = std::array<std::uint8_t, 64>;

// Cleared on every path: digests of the password are as good as the password.
struct WipedDigest {
  Digest bytes{};
  ~WipedDigest() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void sha512(std::span<const std::uint8_t> in, Digest& out) {
  SHA512(in.data(), in.size(), out.data());
}

}  // namespace

std::array<std::uint8_t, 32> bcryptHash(std::span<const std::uint8_t, 64> passwordDigest,
                                        std::span<const std::uint8_t, 64> saltDigest) {
  auto state = std::make_unique<Blowfish>();
  state->expandKeyWithData(passwordDigest, saltDigest);
  const auto saltWords = streamWords<16>(saltDigest);
  const auto passwordWords = streamWords<16>(passwordDigest);
  for (int i = 0; i < 64; ++i) {
    state->expandKey16(saltWords);
    state->expandKey16(passwordWords);
  }
  static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
  auto words = streamWords<8>(std::span(reinterpret_cast<const std::uint8_t*>(kText), 32));
  for (int i = 0; i < 64; ++i) {
    // The eight words form four 64-bit blocks, each encrypted in place 64 times.
    for (int b = 0; b < 8; b += 2) state->encrypt(words[b], words[b + 1]);
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    // Words leave low byte first: 0x11223344 becomes 44 33 22 11.
    for (int b = 0; b < 4; ++b) out[4 * i + b] = std::uint8_t(words[i] >> (8 * b));
  }
  return out;
}

std::optional<base::WipedBytes> bcryptPBKDF(std::span<const std::uint8_t> password,
                                            std::span<const std::uint8_t> salt,
                                            std::uint32_t rounds, std::size_t outputLength) {
  // A zero length must stop here, as it would make the stride 0 and the next division divide by
  // zero.
  if (rounds < 1 || outputLength < 1) return std::nullopt;
  WipedDigest passwordDigest;
  sha512(password, passwordDigest.bytes);

  // The stride is the number of blocks. For 48 bytes it is 2 and perBlock is 24: block 1 fills
  // offsets 0, 2, up to 46, and block 2 fills 1, 3, up to 47.
  const std::size_t stride = (outputLength + 31) / 32;
  const std::size_t perBlock = (outputLength + stride - 1) / stride;
  base::WipedBytes out(outputLength);
  base::WipedBytes countedSalt(salt.begin(), salt.end());
  countedSalt.resize(salt.size() + 4);
  WipedDigest saltDigest;
  for (std::size_t block = 1; (block - 1) < stride; ++block) {
    // The counter is appended high byte first and starts at 1, so block 1 adds 00 00 00 01.
    for (int i = 0; i < 4; ++i) countedSalt[salt.size() + i] = std::uint8_t(block >> (24 - 8 * i));
    sha512(countedSalt, saltDigest.bytes);
    auto t = bcryptHash(passwordDigest.bytes, saltDigest.bytes);
    auto acc = t;
    for (std::uint32_t r = 1; r < rounds; ++r) {
      // Later rounds hash the previous result in place of the salt.
      sha512(t, saltDigest.bytes);
      t = bcryptHash(passwordDigest.bytes, saltDigest.bytes);
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] ^= t[i];
    }
    for (std::size_t i = 0; i < perBlock; ++i) {
      const std::size_t at = i * stride + (block - 1);
      // With 33 bytes, perBlock is 17, and block 2 would reach offset 33 at its last step.
      if (at >= outputLength) break;
      out[at] = acc[i];
    }
    OPENSSL_cleanse(t.data(), t.size());
    OPENSSL_cleanse(acc.data(), acc.size());
  }
  return out;
}

}  // namespace bcryptkit

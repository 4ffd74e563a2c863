/*
 * Derives key bytes from a password and a salt. The password is hashed once with SHA-512; each
 * 32-byte block then runs its own chain of bcrypt hashes, whose outputs are XORed together and
 * spread over the result. Blocks go through bcryptHashPair two at a time, and a last odd one
 * through bcryptHash. Both paths must compute the same hash, since only the output length decides
 * which one a block takes.
 */
#include "bcrypt/BcryptPbkdf.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <memory>
#include <tuple>
#include <utility>

#include "bcrypt/Blowfish.h"

namespace corvanthel::bcrypt {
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

namespace {

constexpr char kMagicText[] = "OxychromaticBlowfishSwatDynamite";

// The last step of the hash: the magic text encrypted 64 times, out as little-endian words.
std::array<std::uint8_t, 32> encryptMagicText(const Blowfish& state) {
  // The explicit 32 leaves out the literal's closing zero byte, giving exactly eight big-endian
  // words.
  auto words = streamWords<8>(std::span(reinterpret_cast<const std::uint8_t*>(kMagicText), 32));
  for (int i = 0; i < 64; ++i) {
    // The eight words are four separate 64-bit blocks, each encrypted 64 times.
    for (int b = 0; b < 8; b += 2) state.encrypt(words[b], words[b + 1]);
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    // Read as big-endian, written as little-endian: 0x01020304 goes out as 04 03 02 01. Derived
    // keys depend on this swap.
    for (int b = 0; b < 4; ++b) out[4 * i + b] = std::uint8_t(words[i] >> (8 * b));
  }
  return out;
}

// Two hashes with one password and two salts, their key schedules run side by side.
std::pair<std::array<std::uint8_t, 32>, std::array<std::uint8_t, 32>> bcryptHashPair(
    std::span<const std::uint8_t, 64> passwordDigest, std::span<const std::uint8_t, 64> saltA,
    std::span<const std::uint8_t, 64> saltB) {
  // A state takes 4168 bytes (1042 words), so it lives on the heap rather than the stack.
  auto a = std::make_unique<Blowfish>();
  auto b = std::make_unique<Blowfish>();
  a->expandKeyWithData(passwordDigest, saltA);
  b->expandKeyWithData(passwordDigest, saltB);
  const auto saltWordsA = streamWords<16>(saltA);
  const auto saltWordsB = streamWords<16>(saltB);
  const auto passwordWords = streamWords<16>(passwordDigest);
  // Salt first, then password: the order changes the result, and bcryptHash has to keep the same
  // one.
  for (int i = 0; i < 64; ++i) {
    Blowfish::expandKey16(*a, saltWordsA, *b, saltWordsB);
    Blowfish::expandKey16(*a, passwordWords, *b, passwordWords);
  }
  return {encryptMagicText(*a), encryptMagicText(*b)};
}

using Block = std::array<std::uint8_t, 32>;

void wipe(Block& b) { OPENSSL_cleanse(b.data(), b.size()); }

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
  return encryptMagicText(*state);
}

std::optional<base::WipedBytes> bcryptPBKDF(std::span<const std::uint8_t> password,
                                            std::span<const std::uint8_t> salt,
                                            std::uint32_t rounds, std::size_t outputLength) {
  // Also keeps stride from being 0, by which perBlock is divided.
  if (rounds < 1 || outputLength < 1) return std::nullopt;
  WipedDigest passwordDigest;
  sha512(password, passwordDigest.bytes);

  const std::size_t stride = (outputLength + 31) / 32;  // the number of blocks
  // Bytes taken from each block, rounded up. For 48 bytes, stride is 2 and perBlock is 24.
  const std::size_t perBlock = (outputLength + stride - 1) / stride;
  base::WipedBytes out(outputLength);
  // Spreads a block over the output instead of writing it in one run. With 48 bytes, block 1 fills
  // positions 0, 2, ... 46 and block 2 fills 1, 3, ... 47.
  auto place = [&](std::size_t block, const Block& bytes) {
    for (std::size_t i = 0; i < perBlock; ++i) {
      const std::size_t at = i * stride + (block - 1);
      // An uneven length leaves later blocks short: with 33 bytes perBlock is 17, and the last
      // byte of block 2 would land at 33, past the end.
      if (at >= outputLength) break;
      out[at] = bytes[i];
    }
  };
  auto firstSaltDigest = [&](std::size_t block, Digest& digest) {
    base::WipedBytes counted(salt.begin(), salt.end());
    // The block number, counted from 1, follows the salt in big-endian order (00 00 00 01 for
    // block 1), so each block starts its own chain.
    for (int i = 0; i < 4; ++i) counted.push_back(std::uint8_t(block >> (24 - 8 * i)));
    sha512(counted, digest);
  };

  // Blocks are independent: two at a time share one pass of the key schedules.
  std::size_t block = 1;
  for (; block + 1 <= stride; block += 2) {
    WipedDigest saltA, saltB;
    firstSaltDigest(block, saltA.bytes);
    firstSaltDigest(block + 1, saltB.bytes);
    auto [ta, tb] = bcryptHashPair(passwordDigest.bytes, saltA.bytes, saltB.bytes);
    Block accA = ta, accB = tb;
    // The hash above was round 1, so rounds = 1 skips the loop. Each further round uses the digest
    // of the previous output as its salt.
    for (std::uint32_t r = 1; r < rounds; ++r) {
      sha512(ta, saltA.bytes);
      sha512(tb, saltB.bytes);
      std::tie(ta, tb) = bcryptHashPair(passwordDigest.bytes, saltA.bytes, saltB.bytes);
      for (std::size_t i = 0; i < accA.size(); ++i) {
        accA[i] ^= ta[i];
        accB[i] ^= tb[i];
      }
    }
    place(block, accA);
    place(block + 1, accB);
    // Block is a plain array with no destructor to clear it, unlike WipedDigest.
    for (Block* b : {&ta, &tb, &accA, &accB}) wipe(*b);
  }
  // True only for an odd number of blocks: with 3 the loop stops at block 3, with 2 it has already
  // moved on to 3.
  if (block == stride) {
    WipedDigest saltDigest;
    firstSaltDigest(block, saltDigest.bytes);
    Block t = bcryptHash(passwordDigest.bytes, saltDigest.bytes);
    Block acc = t;
    for (std::uint32_t r = 1; r < rounds; ++r) {
      sha512(t, saltDigest.bytes);
      t = bcryptHash(passwordDigest.bytes, saltDigest.bytes);
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] ^= t[i];
    }
    place(block, acc);
    wipe(t);
    wipe(acc);
  }
  return out;
}

}  // namespace corvanthel::bcrypt

// SecureBytes, the sealing and derivation functions of Crypto, and Kdf.calibrate.

#include "vault-core/Crypto.h"
#include "vault-core/Kdf.h"
#include "vault-core/SecureBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace corvanthel::vault_core;

namespace {

// Parentheses give n copies of value; braces, as in Bytes{1, 2, 3} below, list the bytes
// themselves.
Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Makes a new 32-byte key with equal contents on every call, so sealing with one and opening with
// another shows that only the bytes count, not the shared buffer.
SecureBytes testKey() { return SecureBytes(filled(32, 0x42)); }

// Small Argon2id memory keeps the derivation tests quick.
constexpr std::int64_t smallMem = 8 * 1024;

TEST(SecureBytes, CountConstructorGivesZeroBytes) {
  SecureBytes zeros(5);
  EXPECT_EQ(zeros.count(), 5);
  EXPECT_EQ(zeros.bytes(), filled(5, 0));
}

TEST(SecureBytes, EqualityComparesLengthThenContents) {
  const Bytes abc{1, 2, 3};
  EXPECT_EQ(SecureBytes(Bytes{}), SecureBytes(Bytes{}));
  // The count constructor and the copying constructor must agree on the empty value; the cast to
  // int64_t selects the first.
  EXPECT_EQ(SecureBytes(Bytes{}), SecureBytes(std::int64_t(0)));
  EXPECT_FALSE(SecureBytes(Bytes{}) == SecureBytes(abc));
  EXPECT_EQ(SecureBytes(abc), SecureBytes(abc));
  EXPECT_FALSE(SecureBytes(abc) == SecureBytes(Bytes{1, 2, 4}));
  // The first three bytes agree and the fourth is zero, so only the length tells these two apart.
  EXPECT_FALSE(SecureBytes(abc) == SecureBytes(Bytes{1, 2, 3, 0}));
}

TEST(SecureBytes, CopiesShareOneBufferThatOutlivesTheOriginal) {
  std::optional<SecureBytes> copy;
  {
    SecureBytes original(Bytes{9, 8, 7});
    // The original is destroyed at the end of this block, leaving copy as the only owner of the
    // buffer. The reads below would touch freed memory if copying did not share ownership.
    copy = original;
  }
  EXPECT_EQ(copy->bytes(), (Bytes{9, 8, 7}));
  const auto sum = copy->withUnsafeBytes([](ByteView v) { return int(v[0]) + int(v[2]); });
  EXPECT_EQ(sum, 16);
}

TEST(SecureBytes, FilledByFailureGivesNothing) {
  EXPECT_FALSE(SecureBytes::filledBy(4, [](std::span<std::uint8_t>) { return false; }));
  // The span is exactly as long as the count asked for, here 2, so out[1] is the last byte that
  // may be written.
  auto made = SecureBytes::filledBy(2, [](std::span<std::uint8_t> out) {
    out[0] = 1;
    out[1] = 2;
    return true;
  });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->bytes(), (Bytes{1, 2}));
}

TEST(SecureBytesDeathTest, ImpossibleAllocationStopsWithItsSize) {
  // The parentheses are escaped because EXPECT_DEATH matches the message as a regular expression.
  // The signed -1 must appear in it, not the large unsigned number it would convert to.
  EXPECT_DEATH(SecureBytes(std::int64_t(-1)), "sodium_malloc\\(-1\\) failed");
}

TEST(Crypto, RandomBytesHaveTheAskedLength) {
  EXPECT_EQ(corvanthel::vault_core::Crypto::randomBytes(0).size(), 0u);
  const auto a = corvanthel::vault_core::Crypto::randomBytes(24);
  EXPECT_EQ(a.size(), 24u);
  // Two draws of 24 random bytes are equal with a chance of 1 in 2^192, so a match means the bytes
  // are not random.
  EXPECT_NE(a, corvanthel::vault_core::Crypto::randomBytes(24));
}

TEST(CryptoDeathTest, NegativeRandomCountStops) {
  EXPECT_DEATH(corvanthel::vault_core::Crypto::randomBytes(-1), "randombytes_buf failed");
}

TEST(Crypto, SealOpenRoundTripWithAndWithoutAssociatedData) {
  const Bytes plain{'h', 'e', 'l', 'l', 'o'};
  const Bytes ad{'a', 'd'};
  // The same checks run once with no associated data and once with "ad"; what was given to seal
  // must be given again to open and openSecret.
  for (const std::optional<ByteView> aad : {std::optional<ByteView>{}, std::optional<ByteView>{ad}}) {
    auto sealed = corvanthel::vault_core::Crypto::seal(plain, testKey(), aad);
    ASSERT_TRUE(sealed);
    // The ciphertext carries a 16-byte tag, so the 5 plaintext bytes become 21.
    EXPECT_EQ(sealed->ciphertext.size(), plain.size() + 16);
    EXPECT_EQ(sealed->nonce.size(), 24u);
    EXPECT_EQ(corvanthel::vault_core::Crypto::open(sealed->ciphertext, sealed->nonce, testKey(), aad), plain);
    auto secret = corvanthel::vault_core::Crypto::openSecret(sealed->ciphertext, sealed->nonce, testKey(), aad);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->bytes(), plain);
  }
}

TEST(Crypto, EmptyPlaintextSealsToTheTagAlone) {
  auto sealed = corvanthel::vault_core::Crypto::seal({}, testKey());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->ciphertext.size(), 16u);
  EXPECT_EQ(sealed->nonce.size(), 24u);
  // An opened empty text is a present but empty value, which callers must tell apart from the
  // nothing that a failed opening returns.
  auto opened = corvanthel::vault_core::Crypto::open(sealed->ciphertext, sealed->nonce, testKey());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(Crypto, OtherAssociatedDataDoesNotOpen) {
  const Bytes ad{'x'}, other{'y'};
  auto sealed = corvanthel::vault_core::Crypto::seal(Bytes{1, 2, 3}, testKey(), ByteView(ad));
  ASSERT_TRUE(sealed);
  // Three mismatches must fail: other data than was sealed, none where some was sealed, and some
  // where none was sealed.
  EXPECT_FALSE(corvanthel::vault_core::Crypto::open(sealed->ciphertext, sealed->nonce, testKey(), ByteView(other)));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::open(sealed->ciphertext, sealed->nonce, testKey()));
  auto plain = corvanthel::vault_core::Crypto::seal(Bytes{1, 2, 3}, testKey());
  EXPECT_FALSE(corvanthel::vault_core::Crypto::open(plain->ciphertext, plain->nonce, testKey(), ByteView(ad)));
}

TEST(Crypto, AnyAlteredByteOrWrongKeyDoesNotOpen) {
  auto sealed = corvanthel::vault_core::Crypto::seal(Bytes{10, 20, 30, 40}, testKey());
  ASSERT_TRUE(sealed);
  // The ciphertext is 4 + 16 = 20 bytes long, so this loop reaches the tag bytes too. Each round
  // alters a fresh copy, leaving one flipped bit as the only difference.
  for (std::size_t i = 0; i < sealed->ciphertext.size(); ++i) {
    Bytes altered = sealed->ciphertext;
    altered[i] ^= 0x01;
    EXPECT_FALSE(corvanthel::vault_core::Crypto::open(altered, sealed->nonce, testKey())) << "ciphertext byte " << i;
  }
  // Changing the nonce alone must also stop the opening, whichever of its 24 bytes is hit.
  for (std::size_t i = 0; i < sealed->nonce.size(); ++i) {
    Bytes altered = sealed->nonce;
    altered[i] ^= 0x80;
    EXPECT_FALSE(corvanthel::vault_core::Crypto::open(sealed->ciphertext, altered, testKey())) << "nonce byte " << i;
  }
  EXPECT_FALSE(corvanthel::vault_core::Crypto::open(sealed->ciphertext, sealed->nonce, SecureBytes(filled(32, 0x43))));
}

TEST(Crypto, WrongSizesGiveNothing) {
  const Bytes nonce = filled(24, 7);
  struct Case {
    const char* name;
    std::size_t nonceLength;
    std::size_t keyLength;
  } cases[] = {{"23-byte nonce", 23, 32}, {"25-byte nonce", 25, 32}, {"31-byte key", 24, 31},
               {"33-byte key", 24, 33}};
  for (const auto& c : cases) {
    SecureBytes key(filled(c.keyLength, 1));
    const Bytes n = filled(c.nonceLength, 7);
    EXPECT_FALSE(corvanthel::vault_core::Crypto::sealWithNonce(Bytes{1}, key, std::nullopt, n)) << c.name;
    EXPECT_FALSE(corvanthel::vault_core::Crypto::open(filled(20, 0), n, key)) << c.name;
  }
  EXPECT_FALSE(corvanthel::vault_core::Crypto::seal(Bytes{1}, SecureBytes(filled(31, 1))));
  // With 15 bytes the input is shorter than the 16-byte tag, so there is no plaintext length to
  // compute: 15 - 16 would be negative.
  EXPECT_FALSE(corvanthel::vault_core::Crypto::open(filled(15, 0), nonce, testKey()));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::openSecret(filled(15, 0), nonce, testKey()));
}

TEST(Crypto, SealWithFixedNonceIsDeterministicAndOpens) {
  const Bytes nonce = filled(24, 7);
  // The caller supplies the nonce here and gets back the ciphertext alone, whereas seal returns
  // its nonce along with it. Equal inputs then give equal bytes: 3 + 16 = 19.
  auto a = corvanthel::vault_core::Crypto::sealWithNonce(Bytes{1, 2, 3}, testKey(), std::nullopt, nonce);
  auto b = corvanthel::vault_core::Crypto::sealWithNonce(Bytes{1, 2, 3}, testKey(), std::nullopt, nonce);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->size(), 19u);
  EXPECT_EQ(corvanthel::vault_core::Crypto::open(*a, nonce, testKey()), (Bytes{1, 2, 3}));
}

TEST(Crypto, DeriveKeyIsDeterministicAndChecksItsArguments) {
  const Bytes salt = filled(16, 5);
  const auto pass = asBytes("correct horse");
  // After password and salt come the number of passes, the memory in bytes and the output length.
  // The memory of 8 * 1024 is the smallest that libsodium accepts.
  auto a = corvanthel::vault_core::Crypto::deriveKey(pass, salt, 1, smallMem, 32);
  auto b = corvanthel::vault_core::Crypto::argon2idDerive(pass, salt, 1, smallMem, 32);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->count(), 32);
  EXPECT_EQ(*a, *b);
  // A single trailing space makes another password, so the input is not trimmed; the next check
  // shows that the number of passes changes the key too.
  EXPECT_FALSE(*a == *corvanthel::vault_core::Crypto::deriveKey(asBytes("correct horse "), salt, 1, smallMem, 32));
  EXPECT_FALSE(*a == *corvanthel::vault_core::Crypto::deriveKey(pass, salt, 2, smallMem, 32));

  // From here on one argument at a time is out of range: the salt must be exactly 16 bytes, the
  // passes at least 1, and neither the memory nor the output length may be negative. Each case
  // gives nothing and must not end the program.
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, filled(15, 5), 1, smallMem, 32));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, filled(17, 5), 1, smallMem, 32));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, 0, smallMem, 32));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, -1, smallMem, 32));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, 1, -1024, 32));
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, 1, 4 * 1024, 32));  // below libsodium's 8 KiB
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, 1, smallMem, -1));
  // No machine can provide this much memory, so a failed derivation has to come back as nothing as
  // well.
  EXPECT_FALSE(corvanthel::vault_core::Crypto::deriveKey(pass, salt, 1, std::numeric_limits<std::int64_t>::max(), 32));
}

TEST(Crypto, DeriveKeyMatchesTheArgon2idReference) {
  // The reference program's output for password "password", salt "somesaltsomesalt",
  // 3 passes, 2^16 KiB, one lane, 32 bytes (argon2 -id -t 3 -m 16 -p 1 -l 32).
  const std::string expectedHex = "7664ad4ba1a3c999fcdd0991ffc2270f78302d2383233db5e7befc85d1bb1819";
  // The memory argument is in bytes while the reference command counts in KiB, hence 65536 * 1024.
  // A mismatch here would mean that keys derived elsewhere with the same settings differ.
  auto key = corvanthel::vault_core::Crypto::deriveKey(asBytes("password"), asBytes("somesaltsomesalt"), 3, 65536 * 1024, 32);
  ASSERT_TRUE(key);
  std::string hex;
  for (auto b : key->bytes()) {
    static constexpr char digits[] = "0123456789abcdef";
    // The high half of the byte comes first: 0x76 gives digit 7 from the shift and digit 6 from
    // the mask.
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  EXPECT_EQ(hex, expectedHex);
}

// --- calibration with injected timings ---

struct FakeClock {
  // Must hold at least one entry for each size that is timed; at() throws when calibration asks
  // for more.
  std::vector<double> times;  // what each successive derivation takes
  std::vector<std::int64_t> sizes;
  corvanthel::vault_core::Kdf::Measure measure() {
    // Captures this, so the clock must outlive the returned function. The size is recorded first,
    // which makes sizes.size() - 1 the index of the current call: the first call reads times[0].
    return [this](std::int64_t memKiB) {
      sizes.push_back(memKiB);
      return times.at(sizes.size() - 1);
    };
  }
};

TEST(Kdf, CalibrationPicksTheFirstSizeThatIsSlowEnough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> times;
    std::int64_t expected;
    // The sizes that must have been timed, in order. They show that calibration stops at the first
    // slow enough size and does not try the larger ones.
    std::vector<std::int64_t> timed;
  } cases[] = {
      {"first size already slow enough", {300}, 65536, {65536}},
      {"first size exactly at the target", {250}, 65536, {65536}},
      {"second size", {100, 260}, 131072, {65536, 131072}},
      {"third size", {100, 200, 400}, 262144, {65536, 131072, 262144}},
      {"none slow enough", {10, 20, 40}, 262144, {65536, 131072, 262144}},
      {"not a number counts as slow enough", {nan}, 65536, {65536}},
  };
  for (const auto& c : cases) {
    FakeClock clock{c.times, {}};
    // With a target of 250, times of 100, 200 and 400 pass over 65536 and 131072 and settle on
    // 262144. Times of 10, 20 and 40 never reach the target, and the last size is taken anyway.
    EXPECT_EQ(corvanthel::vault_core::Kdf::calibrate(250.0, clock.measure()), c.expected) << c.name;
    EXPECT_EQ(clock.sizes, c.timed) << c.name;
  }
}

}  // namespace

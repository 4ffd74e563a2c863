// Blowfish, bcrypt_pbkdf and the key-section decryption against published vectors.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "bcrypt/BcryptPbkdf.h"
#include "bcrypt/Blowfish.h"
#include "bcrypt/OpenSSHKeyCrypto.h"

namespace {

using namespace corvanthel::bcrypt;

// Copies every character of the view, zero bytes included. A plain literal becomes a view that
// ends at its first zero byte, so inputs that contain one are built as std::string with an
// explicit length.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Takes two digits per byte, so "0102030405" gives five bytes. Comparing i + 1 with the size
// leaves out an odd last digit, and std::stoi throws on a pair that does not begin with a hex
// digit.
std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(std::uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string toHex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    // High half first: 0x4e gives '4', then 'e'. The digits are lower case because the results are
    // compared as text with lower-case vectors.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Eric Young's Blowfish ECB vectors (8-byte keys).
TEST(Blowfish, EncryptsThePublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
  };
  for (const auto& c : cases) {
    Blowfish bf;
    bf.expandKey(hex(c.key));
    const auto in = hex(c.plain);
    // The eight bytes are read high byte first: 0123456789abcdef becomes 0x01234567 and
    // 0x89abcdef. The array is not const because encrypt replaces both halves in place.
    auto words = streamWords<2>(in);
    bf.encrypt(words[0], words[1]);
    // Sixteen digits and the terminating zero. The width of 8 keeps leading zeros; without it
    // 0x0aceab0f would print seven digits and miss its vector.
    char out[17];
    std::snprintf(out, sizeof out, "%08x%08x", words[0], words[1]);
    EXPECT_EQ(out, std::string(c.cipher)) << "key " << c.key;
  }
}

// Three words need twelve bytes and the key has five, so reading goes round more than twice. The
// position carries over from word to word: the second word starts with the fifth byte and then
// returns to the first.
TEST(Blowfish, KeyStreamWrapsAroundTheBytes) {
  const auto words = streamWords<3>(hex("0102030405"));
  EXPECT_EQ(words[0], 0x01020304u);
  EXPECT_EQ(words[1], 0x05010203u);
  EXPECT_EQ(words[2], 0x04050102u);
}

TEST(Blowfish, SixteenWordScheduleEqualsTheByteSchedule) {
  std::vector<std::uint8_t> key(64);
  // The factor 37 is odd, so all 64 bytes differ (11, 48, 85 and so on), and a schedule that
  // swapped or repeated key words would not pass unnoticed. 64 bytes are exactly the sixteen words
  // expandKey16 takes.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(i * 37 + 11);
  Blowfish a, b;
  a.expandKey(key);
  b.expandKey16(streamWords<16>(key));
  // Each cipher needs its own pair, since encrypt overwrites its arguments. The key schedules are
  // compared through the ciphertext of one block, not table by table.
  std::uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
  a.encrypt(l1, r1);
  b.encrypt(l2, r2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

// OpenBSD's bcrypt_pbkdf regression vectors.
TEST(BcryptPBKDF, DerivesTheOpenBSDVectors) {
  // Password and salt are std::string so that zero bytes inside or at the end count: "password"
  // with its trailing zero is nine bytes and derives a different key from the eight-byte one.
  struct Case {
    std::string password;
    std::string salt;
    std::uint32_t rounds;
    const char* out;
  } cases[] = {
      {"password", "salt", 4, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1"},
      {"password", std::string("\0", 1), 4, "c17159386d1658d139fb21d3b876506d"},
      {std::string("\0", 1), "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
      {std::string("password\0", 9), std::string("salt\0", 5), 4,
       "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
      {std::string("pass\0wor", 8), std::string("sa\0l", 4), 4, "c2bffd9db38f6569efef4372f4de83c0"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4,
       "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
      {"password", "salt", 8,
       "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec76227ea66088b849b20ab7aa4780"
       "10246e74bba51723fefa9"
       "f9474d6508845e8d"},
      {"password", "salt", 42, "83b115e55c3b400895828ae572cc603e"},
      {"Lorem ipsum dolor sit amet, consectetur adipisicing elit, sed do eiusmod tempor incididunt "
       "ut labore et "
       "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris "
       "nisi ut aliquip ex "
       "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse "
       "cillum dolore eu fugiat "
       "nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia "
       "deserunt mollit "
       "anim id est laborum.",
       std::string("salis\0", 6), 8, "10978b07253df57f71a162eb0e8ad30a"},
  };
  for (const auto& c : cases) {
    // The expected text sets the output length, two digits to a byte: 32 digits ask for 16 bytes.
    // The length must match exactly, because it also decides how the blocks are interleaved.
    const std::size_t length = std::string_view(c.out).size() / 2;
    auto out = bcryptPBKDF(bytes(c.password), bytes(c.salt), c.rounds, length);
    // An ASSERT, not an EXPECT: it leaves the test before an empty result is dereferenced.
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(toHex(*out), c.out) << "password of " << c.password.size() << " bytes, " << c.rounds
                                  << " rounds";
  }
}

TEST(BcryptPBKDF, LongerOutputsInterleaveBlocks) {
  auto one = bcryptPBKDF(bytes("x"), {}, 2, 32);  // empty salt, one-character password
  auto two = bcryptPBKDF(bytes("x"), {}, 2, 48);
  ASSERT_TRUE(one && two);
  // If blocks were simply joined end to end, the first 32 bytes of both outputs would be equal.
  // With two blocks, byte 1 already comes from block 2.
  EXPECT_NE(toHex(std::span(*two).first(32)), toHex(*one));
  // Even positions come from block 1, which is the 32-byte derivation's first half.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ((*two)[2 * i], (*one)[i]) << i;
}

// A block's bytes depend on its number only, not on the output length, nor on whether it
// was derived alone or side by side with its neighbour.
TEST(BcryptPBKDF, BlocksDerivedInPairsEqualBlocksDerivedAlone) {
  auto three = bcryptPBKDF(bytes("pw"), bytes("salt"), 3, 96);  // blocks 1+2 paired, 3 alone
  auto four = bcryptPBKDF(bytes("pw"), bytes("salt"), 3, 128);  // blocks 1+2 and 3+4 paired
  auto one = bcryptPBKDF(bytes("pw"), bytes("salt"), 3, 32);    // block 1 alone
  ASSERT_TRUE(three && four && one);
  for (std::size_t i = 0; i < 32; ++i) {
    // With n blocks, byte i of block b stands at n * i + b - 1. Byte 5 of block 3 is therefore at
    // 17 in the 96-byte output and at 22 in the 128-byte one.
    EXPECT_EQ((*three)[3 * i + 2], (*four)[4 * i + 2]) << "block 3, byte " << i;
    EXPECT_EQ((*three)[3 * i], (*one)[i]) << "block 1, byte " << i;
  }
}

// Each call has one bad argument and is otherwise valid, so neither refusal can hide the other.
TEST(BcryptPBKDF, RefusesZeroRoundsAndZeroLength) {
  EXPECT_FALSE(bcryptPBKDF(bytes("p"), bytes("s"), 0, 32).has_value());
  EXPECT_FALSE(bcryptPBKDF(bytes("p"), bytes("s"), 1, 0).has_value());
}

TEST(OpenSSHKeyCrypto, CipherTableIsExact) {
  for (const char* name : {"aes256-ctr", "aes192-ctr", "aes128-ctr", "aes256-cbc", "aes128-cbc"}) {
    EXPECT_TRUE(OpenSSHKeyCrypto::cipherParameters(name).ok()) << name;
  }
  // Key lengths are in bytes: 192 bits are 24.
  EXPECT_EQ(OpenSSHKeyCrypto::cipherParameters("aes192-ctr")->keyLength, 24u);
  for (const char* name :
       {"aes192-cbc", "AES256-CTR", "chacha20-poly1305@openssh.com", "none", ""}) {
    auto r = OpenSSHKeyCrypto::cipherParameters(name);
    ASSERT_FALSE(r.ok()) << name;
    // Equality covers all fields, so this also requires the name to come back unchanged, upper
    // case included, and rounds to stay at its default of 0.
    EXPECT_EQ(r.error(), (CryptoError{CryptoErrorKind::unsupportedCipher, name}));
  }
}

TEST(OpenSSHKeyCrypto, UnknownCipherAndRoundBoundsAreRefusedBeforeDeriving) {
  // One whole AES block. Its content does not matter, as every call below is refused before
  // decryption.
  const std::vector<std::uint8_t> section(16);
  // A round count this large would take hours if it were derived.
  auto huge = OpenSSHKeyCrypto::decrypt("aes256-ctr", bytes("salt"), 4'000'000'000u, "pw", section);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, CryptoErrorKind::roundsOutOfRange);
  EXPECT_EQ(huge.error().rounds, 4'000'000'000u);
  auto zero = OpenSSHKeyCrypto::decrypt("aes256-ctr", bytes("salt"), 0, "pw", section);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind, CryptoErrorKind::roundsOutOfRange);
  // Both the name and the round count are bad here. Getting unsupportedCipher, with rounds still
  // 0, shows that the cipher is looked up before the count is checked.
  auto unknown =
      OpenSSHKeyCrypto::decrypt("aes192-cbc", bytes("salt"), 4'000'000'000u, "pw", section);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), (CryptoError{CryptoErrorKind::unsupportedCipher, "aes192-cbc"}));
}

// Encrypts with OpenSSL so that decryption is checked against an independent writer.
std::vector<std::uint8_t> encrypt(const EVP_CIPHER* cipher, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // OpenSSL takes the key length from the cipher, not from the span, so key must hold at least
  // that many bytes and iv a full 16.
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // An update may write up to a block more than its input; 32 spare bytes cover AES's 16. The
  // vector is cut to the count actually written further down.
  std::vector<std::uint8_t> out(plain.size() + 32);
  int n = 0;
  // No final call follows, so the output is what this one writes: each byte in CTR mode, whole
  // blocks only in CBC mode.
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(std::size_t(n));
  return out;
}

TEST(OpenSSHKeyCrypto, DecryptsWithTheDerivedKeyAndIV) {
  const auto salt = bytes("0123456789abcdef");
  std::vector<std::uint8_t> plain(64);
  // Four blocks with different contents, so a wrong IV, counter step or block order changes the
  // result. The length is a multiple of 16 because CBC would drop a remainder.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t(i);
  struct Case {
    const char* name;
    const EVP_CIPHER* cipher;
    std::size_t keyLength;
  } cases[] = {{"aes256-ctr", EVP_aes_256_ctr(), 32},
               {"aes192-ctr", EVP_aes_192_ctr(), 24},
               {"aes128-ctr", EVP_aes_128_ctr(), 16},
               {"aes256-cbc", EVP_aes_256_cbc(), 32},
               {"aes128-cbc", EVP_aes_128_cbc(), 16}};
  for (const auto& c : cases) {
    // One derivation supplies both parts, the key first and then the IV: 48 bytes for aes256 split
    // into 32 and 16. Two separate derivations would give other bytes, since the output length
    // changes the interleaving.
    auto derived = bcryptPBKDF(bytes("secret"), salt, 2, c.keyLength + 16);
    ASSERT_TRUE(derived);
    // Key and IV are views into derived, which has to stay alive and unchanged until encrypt has
    // used them.
    const auto key = std::span<const std::uint8_t>(*derived).first(c.keyLength);
    const auto iv = std::span<const std::uint8_t>(*derived).subspan(c.keyLength, 16);
    const auto section = encrypt(c.cipher, key, iv, plain);
    auto out = OpenSSHKeyCrypto::decrypt(c.name, salt, 2, "secret", section);
    ASSERT_TRUE(out.ok()) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(out->begin(), out->end()), plain) << c.name;
  }
}

TEST(OpenSSHKeyCrypto, PartialBlocks) {
  const std::vector<std::uint8_t> key(16, 7), iv(16, 9);
  std::vector<std::uint8_t> plain(37, 0x5a);
  // 37 bytes are two blocks and five bytes. CTR combines the data with a key stream byte by byte,
  // so the short tail is decrypted too and the length stays 37.
  auto ctr = OpenSSHKeyCrypto::aesDecrypt(encrypt(EVP_aes_128_ctr(), key, iv, plain), key, iv,
                                          AESMode::ctr);
  ASSERT_TRUE(ctr.ok());
  EXPECT_EQ(ctr->size(), 37u);
  std::vector<std::uint8_t> cbcInput =
      encrypt(EVP_aes_128_cbc(), key, iv, std::span(plain).first(32));
  // Adds five bytes of value 1 behind the 32 encrypted ones. CBC cannot decrypt them as a block,
  // so the result must be just the first 32 plaintext bytes.
  cbcInput.resize(37, 1);
  auto cbc = OpenSSHKeyCrypto::aesDecrypt(cbcInput, key, iv, AESMode::cbc);
  ASSERT_TRUE(cbc.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(cbc->begin(), cbc->end()),
            std::vector<std::uint8_t>(32, 0x5a));
}

TEST(OpenSSHKeyCrypto, ConstantTimeEquals) {
  EXPECT_TRUE(OpenSSHKeyCrypto::constantTimeEquals(bytes("abc"), bytes("abc")));
  EXPECT_FALSE(OpenSSHKeyCrypto::constantTimeEquals(bytes("abc"), bytes("abd")));
  // A shared prefix is not enough: spans of different length are unequal, while two empty ones are
  // equal.
  EXPECT_FALSE(OpenSSHKeyCrypto::constantTimeEquals(bytes("abc"), bytes("ab")));
  EXPECT_TRUE(OpenSSHKeyCrypto::constantTimeEquals({}, {}));
}

}  // namespace

/*
 * Encrypts and decrypts the private section of passphrase-protected OpenSSH keys. Both directions
 * look up the cipher by name, check the rounds, derive key and IV with one bcryptPBKDF call and
 * run AES through OpenSSL without padding. decrypt leaves the AES step to aesDecrypt, while
 * encrypt does its own. A wrong passphrase is not noticed here: unpadded AES turns out bytes for
 * any key, so the caller has to check the content.
 */
#include "bcrypt/OpenSSHKeyCrypto.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "bcrypt/BcryptPbkdf.h"

namespace corvanthel::bcrypt {
namespace {

struct CipherRow {
  std::string_view name;
  CipherParameters parameters;
};

// Each row gives key length, IV length and mode. The lengths also set how many bytes are derived:
// 48 for aes256-ctr, 32 for aes128-ctr.
constexpr CipherRow kCiphers[] = {
    {"aes256-ctr", {32, 16, AESMode::ctr}}, {"aes192-ctr", {24, 16, AESMode::ctr}},
    {"aes128-ctr", {16, 16, AESMode::ctr}}, {"aes256-cbc", {32, 16, AESMode::cbc}},
    {"aes128-cbc", {16, 16, AESMode::cbc}},
};

// Picks the AES variant from the key length in bytes. Other lengths give null, which callers have
// to check before they set up a context.
const EVP_CIPHER* evpCipher(std::size_t keyLength, AESMode mode) {
  switch (keyLength) {
    case 16:
      return mode == AESMode::ctr ? EVP_aes_128_ctr() : EVP_aes_128_cbc();
    case 24:
      return mode == AESMode::ctr ? EVP_aes_192_ctr() : EVP_aes_192_cbc();
    case 32:
      return mode == AESMode::ctr ? EVP_aes_256_ctr() : EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

// encrypt returns this kind too. It carries no detail, so callers cannot tell which step failed.
CryptoError decryptFailed() { return {CryptoErrorKind::decryptFailed, {}}; }

}  // namespace

base::Result<CipherParameters, CryptoError> OpenSSHKeyCrypto::cipherParameters(
    std::string_view cipherName) {
  for (const auto& row : kCiphers) {
    // The match is exact, including case.
    if (row.name == cipherName) return row.parameters;
  }
  return base::fail(CryptoError{CryptoErrorKind::unsupportedCipher, std::string(cipherName)});
}

base::Result<base::WipedBytes, CryptoError> OpenSSHKeyCrypto::decrypt(
    std::string_view cipherName, std::span<const std::uint8_t> salt, std::uint32_t rounds,
    std::string_view passphrase, std::span<const std::uint8_t> privateSection) {
  auto parameters = cipherParameters(cipherName);
  if (!parameters) return base::fail(parameters.error());
  // Checked before the derivation, whose running time grows with rounds. The error carries the
  // refused number.
  if (rounds < 1 || rounds > kMaxBcryptRounds) {
    return base::fail(CryptoError{CryptoErrorKind::roundsOutOfRange, {}, rounds});
  }
  const auto password =
      std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size());
  // Key and IV come from a single derivation, key first. Two separate calls would give other
  // bytes, because the output length decides how blocks are spread.
  auto derived = bcryptPBKDF(password, salt, rounds, parameters->keyLength + parameters->ivLength);
  if (!derived) return base::fail(decryptFailed());
  // These spans point into derived, which has to live until aesDecrypt returns.
  const auto bytes = std::span<const std::uint8_t>(*derived);
  return aesDecrypt(privateSection, bytes.first(parameters->keyLength),
                    bytes.subspan(parameters->keyLength, parameters->ivLength), parameters->mode);
}

base::Result<base::WipedBytes, CryptoError> OpenSSHKeyCrypto::encrypt(
    std::string_view cipherName, std::span<const std::uint8_t> salt, std::uint32_t rounds,
    std::string_view passphrase, std::span<const std::uint8_t> plainSection) {
  auto parameters = cipherParameters(cipherName);
  if (!parameters) return base::fail(parameters.error());
  if (rounds < 1 || rounds > kMaxBcryptRounds) {
    return base::fail(CryptoError{CryptoErrorKind::roundsOutOfRange, {}, rounds});
  }
  // With padding off, CBC can only take whole 16-byte blocks; the rule is applied to CTR as well.
  // The upper limit keeps the size within the int that OpenSSL takes. Testing this before the
  // derivation spares its cost on input that would be refused anyway.
  if (plainSection.size() % 16 != 0 || plainSection.size() > std::size_t(INT_MAX) - 32) {
    return base::fail(decryptFailed());
  }
  const auto password =
      std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size());
  auto derived = bcryptPBKDF(password, salt, rounds, parameters->keyLength + parameters->ivLength);
  const EVP_CIPHER* cipher = evpCipher(parameters->keyLength, parameters->mode);
  if (!derived || cipher == nullptr) return base::fail(decryptFailed());
  const auto bytes = std::span<const std::uint8_t>(*derived);
  // Frees the context on every return below.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes.data(),
                         bytes.subspan(parameters->keyLength).data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return base::fail(decryptFailed());
  }
  // No final call follows: whole blocks without padding all come out of the update, so moved must
  // equal the input size. The spare 16 bytes are cut off afterwards.
  base::WipedBytes out(plainSection.size() + 16);
  int moved = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &moved, plainSection.data(),
                        int(plainSection.size())) != 1 ||
      moved != int(plainSection.size())) {
    return base::fail(decryptFailed());
  }
  out.resize(std::size_t(moved));
  return out;
}

base::Result<base::WipedBytes, CryptoError> OpenSSHKeyCrypto::aesDecrypt(
    std::span<const std::uint8_t> input, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> iv, AESMode mode) {
  const EVP_CIPHER* cipher = evpCipher(key.size(), mode);
  // OpenSSL gets key and IV as bare pointers and reads as much as the cipher needs, so their
  // lengths have to be checked here.
  if (cipher == nullptr || iv.size() != 16 || input.size() > std::size_t(INT_MAX) - 32) {
    return base::fail(decryptFailed());
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return base::fail(decryptFailed());
  }
  // One block of room beyond the input, which OpenSSL's update may touch.
  base::WipedBytes out(input.size() + 16);
  int moved = 0;
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &moved, input.data(), int(input.size())) != 1 ||
      moved < 0) {
    return base::fail(decryptFailed());
  }
  // Keeps only the bytes the update reported and drops the spare room.
  out.resize(std::size_t(moved));
  return out;
}

bool OpenSSHKeyCrypto::constantTimeEquals(std::span<const std::uint8_t> a,
                                          std::span<const std::uint8_t> b) {
  // Differing lengths return at once, so only the contents are compared in a time that does not
  // depend on them.
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  // There is no early exit: a differing bit stays set in diff to the end. 0x41 against 0x43 leaves
  // 0x02, whatever follows.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= std::uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace corvanthel::bcrypt

/*
 * Turns a vault payload into a sealed envelope and back, in two pairs of steps. On the way out,
 * encode writes the payload as JSON, derives a key from the passphrase and seals the text, and
 * serialize then renders the envelope as file text. On the way in, parse checks size and
 * structure, and decode derives the key again from the parameters stored in the envelope, opens
 * the ciphertext and reads the payload. Both directions share deriveExportKey and the same
 * associated data, so a change to either stops existing files from opening. Failures come back as
 * CodecError values, and no state is kept between calls.
 */
#include "vault-format/VaultFormatCodec.h"

#include <sodium.h>

#include <array>
#include <limits>

#include "vault-core/Crypto.h"
#include "base/Base64.h"
#include "base/JsonRead.h"
#include "base/JsonWriter.h"
#include "vault-format/PayloadJson.h"
#include "vault-format/VaultFormat.h"

namespace corvanthel::vault_format::VaultFormatCodec {

using vault_format::VaultEnvelope;
using vault_format::VaultPayload;

namespace {

using Json = nlohmann::ordered_json;

// New exports use this count and record it in the header. decode takes the count from the
// envelope, so raising it here leaves older files readable.
constexpr std::int64_t exportIterations = 3;
// Recorded in the header; the derivation call takes no such argument.
constexpr std::int64_t exportParallelism = 1;

// "corvanthel" and the format version byte: only files sealed by this system with
// this constant open.
constexpr std::array<std::uint8_t, 11> associatedData{'c', 'o', 'r', 'v', 'a', 'n', 't', 'h', 'e', 'l', 0x01};

std::optional<vault_core::SecureBytes> deriveExportKey(std::string_view passphrase, vault_core::ByteView salt, std::int64_t iterations,
                                           std::int64_t memKiB) {
  // Keeps the conversion to bytes from overflowing a signed 64-bit integer: 9007199254740991 KiB
  // still fits, one more would reach 2^63.
  if (memKiB > std::numeric_limits<std::int64_t>::max() / 1024) return std::nullopt;
  return vault_core::Crypto::deriveKey(vault_core::asBytes(passphrase), salt, iterations, memKiB * 1024, vault_core::Crypto::keyLength);
}

// Reads the structure without judging the values: format name, version and Base64 text are left
// for decode. A missing required member gives nullopt, which parse reports as malformed.
std::optional<VaultEnvelope> envelopeFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* kdf = base::jsonMember(value, "kdf");
  const Json* cipher = base::jsonMember(value, "cipher");
  if (!kdf || !cipher) return std::nullopt;
  auto kdfParams = vault_core::kdfParamsFromJson(*kdf);
  auto wrapParams = vault_core::wrapParamsFromJson(*cipher);
  VaultEnvelope envelope{};
  if (!kdfParams || !wrapParams || !base::readJsonText(value, "format", envelope.format) ||
      !base::readJsonInteger(value, "version", envelope.version) ||
      !base::readJsonText(value, "exportedAt", envelope.exportedAt) ||
      !base::readJsonOptionalText(value, "device", envelope.device) ||
      !base::readJsonOptionalText(value, "appVersion", envelope.appVersion) ||
      !base::readJsonText(value, "payload", envelope.payload)) {
    return std::nullopt;
  }
  // Moved from after the combined check above, which has established that both optionals hold a
  // value.
  envelope.kdf = std::move(*kdfParams);
  envelope.cipher = std::move(*wrapParams);
  return envelope;
}

// Absent optional members are left out rather than written as null. The insertion order here does
// not reach the file, as serialize asks for sorted keys.
Json envelopeToJson(const VaultEnvelope& e) {
  Json j = Json::object();
  j["format"] = e.format;
  j["version"] = e.version;
  j["exportedAt"] = e.exportedAt;
  if (e.device) j["device"] = *e.device;
  if (e.appVersion) j["appVersion"] = *e.appVersion;
  j["kdf"] = toJson(e.kdf);
  j["cipher"] = toJson(e.cipher);
  j["payload"] = e.payload;
  return j;
}

}  // namespace

std::string CodecError::message() const {
  switch (kind_) {
    case Kind::unsupportedVersion:
      return "This file needs a newer version (format v" + std::to_string(version_) + ").";
    case Kind::notCorvanthel:
      return "That isn't a Corvanthel file.";
    case Kind::wrongPassphraseOrCorrupt:
      return "Incorrect passphrase, or the file is corrupt.";
    case Kind::malformed:
      return "The file is malformed.";
    case Kind::tooLarge:
      return "The file is too large to be a Corvanthel export (the limit is 64 MiB).";
    case Kind::notEncodable:
      return "The vault holds a setting whose number cannot be written to a file.";
  }
  return {};
}

// The view stays valid for the whole run, because the array it points to has static storage.
vault_core::ByteView exportAssociatedData() { return vault_core::ByteView(associatedData); }

base::Result<VaultEnvelope, CodecError> encode(const VaultPayload& payload, std::string_view passphrase,
                                               std::int64_t memKiB, const std::string& exportedAt,
                                               const std::optional<std::string>& device,
                                               const std::optional<std::string>& appVersion,
                                               std::optional<vault_core::ByteView> salt, std::optional<vault_core::ByteView> nonce) {
  // Comes before the key derivation, so a payload that cannot be written fails without paying for
  // Argon2id.
  auto plaintext = vault_format::payloadText(payload);
  if (!plaintext) return base::fail(CodecError::notEncodable());
  // The plaintext holds every secret of the vault in the clear.
  const struct Wipe {
    // Declared after the plaintext, so the destructor runs while the buffer still exists, on every
    // return below, failures included.
    std::string& text;
    ~Wipe() { sodium_memzero(text.data(), text.size()); }
  } wipe{*plaintext};
  // Kept in a local because the same bytes feed the derivation and go into the header, where
  // decode needs them to reach the same key.
  const vault_core::Bytes saltBytes = salt ? vault_core::Bytes(salt->begin(), salt->end()) : vault_core::Crypto::randomBytes(vault_core::Crypto::saltLength);
  const auto key = deriveExportKey(passphrase, saltBytes, exportIterations, memKiB);
  if (!key) return base::fail(CodecError::malformed());

  vault_core::Bytes sealed, nonceBytes;
  // A caller that supplies the nonce must not repeat it under the same key with a different
  // payload, since that breaks the cipher's secrecy. Fixing both salt and nonce for one passphrase
  // and cost does exactly that.
  if (nonce) {
    auto ciphertext = vault_core::Crypto::sealWithNonce(vault_core::asBytes(*plaintext), *key, exportAssociatedData(), *nonce);
    if (!ciphertext) return base::fail(CodecError::malformed());
    sealed = std::move(*ciphertext);
    nonceBytes.assign(nonce->begin(), nonce->end());
  } else {
    auto result = vault_core::Crypto::seal(vault_core::asBytes(*plaintext), *key, exportAssociatedData());
    if (!result) return base::fail(CodecError::malformed());
    sealed = std::move(result->ciphertext);
    nonceBytes = std::move(result->nonce);
  }
  // Aggregate initialisation follows the member order of VaultEnvelope, so reordering its fields
  // means reordering these values.
  return VaultEnvelope{std::string(vault_format::formatName),
                       vault_format::formatVersion,
                       exportedAt,
                       device,
                       appVersion,
                       vault_core::KdfParams{std::string(vault_format::kdfName), memKiB, exportIterations, exportParallelism,
                                 base::base64Encode(saltBytes)},
                       vault_core::WrapParams{std::string(vault_format::cipherName), base::base64Encode(nonceBytes)},
                       base::base64Encode(sealed)};
}

base::Result<std::string, CodecError> serialize(const VaultEnvelope& envelope) {
  auto text = base::writeJson(envelopeToJson(envelope), base::JsonStyle::compactSorted);
  if (!text) return base::fail(CodecError::notEncodable());
  return std::move(*text);
}

base::Result<VaultEnvelope, CodecError> parse(std::string_view bytes) {
  // Checked before parsing, so an oversized input costs no parser memory. Exactly 67108864 bytes
  // still passes.
  if (bytes.size() > maxFileBytes) return base::fail(CodecError::tooLarge());
  const auto json = base::parseJson(bytes);
  if (!json) return base::fail(CodecError::malformed());
  auto envelope = envelopeFromJson(*json);
  if (!envelope) return base::fail(CodecError::malformed());
  return std::move(*envelope);
}

base::Result<VaultPayload, CodecError> decode(const VaultEnvelope& envelope, std::string_view passphrase) {
  // Tested before the version, so a foreign file with a high version number is reported as not
  // ours, not as needing a newer version.
  if (envelope.format != vault_format::formatName) return base::fail(CodecError::notCorvanthel());
  // With formatVersion 1, a file of version 2 stops here and its number is carried into the
  // message.
  if (envelope.version > vault_format::formatVersion) {
    return base::fail(CodecError::unsupportedVersion(envelope.version));
  }
  // All three Base64 fields are decoded ahead of the derivation, so damaged text fails cheaply.
  const auto salt = base::base64Decode(envelope.kdf.salt);
  if (!salt) return base::fail(CodecError::malformed());
  const auto nonce = base::base64Decode(envelope.cipher.nonce);
  if (!nonce) return base::fail(CodecError::malformed());
  const auto ciphertext = base::base64Decode(envelope.payload);
  if (!ciphertext) return base::fail(CodecError::malformed());

  // Costs beyond any file of ours would only make the derivation run long or exhaust memory.
  if (!vault_core::withinFileBounds(envelope.kdf)) return base::fail(CodecError::malformed());
  // Uses the costs stored in the file, not the current export constants; otherwise a file made
  // with another memKiB would yield a different key.
  const auto key = deriveExportKey(passphrase, *salt, envelope.kdf.iterations, envelope.kdf.memKiB);
  if (!key) return base::fail(CodecError::malformed());

  auto plaintext = vault_core::Crypto::open(*ciphertext, *nonce, *key, exportAssociatedData());
  // A wrong passphrase and altered data both show up as a failed authentication tag and cannot be
  // told apart, hence the single error.
  if (!plaintext) return base::fail(CodecError::wrongPassphraseOrCorrupt());
  const struct Wipe {
    vault_core::Bytes& bytes;
    ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
  } wipe{*plaintext};
  // Borrows the decrypted bytes without a copy, so it must not be used once wipe has run.
  const std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  auto payload = vault_format::decodePayloadText(text);
  // The path and detail of the decode error are dropped here; callers see just malformed.
  if (!payload) return base::fail(CodecError::malformed());
  return std::move(*payload);
}

}  // namespace corvanthel::vault_format::VaultFormatCodec

/*
 * Turns the key form's input into a record for the vault, or into the sentence that refuses it.
 * checkKeyForm() returns at the first failed check, so each step can rely on those before it, and
 * it builds the record only after the last one; writing it is left to the caller. readKeyFile()
 * stands apart from that path and reads key text from disk within limits on size and encoding.
 * Nothing is kept between calls.
 */
#include "corvanthel/key-manager/KeyFormCheck.h"

#include <QString>
#include <fstream>
#include <iterator>

#include "corvanthel/key-manager/KeyTexts.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "base/Utf8.h"
#include "base/Uuid.h"

namespace corvanthel::key_manager {

using ssh_engine::PrivateKeyParseErrorKind;
using ssh_engine::SSHPrivateKeyImporter;

namespace {

// Steps from sequence to sequence; a length of zero or less marks a bad one and ends the walk. For
// "aé", three bytes, the position goes 0, 1, 3. Empty text passes.
bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const int length = base::utf8SequenceAt(text, at);
    if (length <= 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string decryptMessage(const ssh_engine::PrivateKeyParseError& error) {
  switch (error.kind) {
    case PrivateKeyParseErrorKind::encryptedKeyUnsupported:
      return keyMessage::cipherUnsupported;
    case PrivateKeyParseErrorKind::wrongPassphrase:
      return keyMessage::wrongPassphrase;
    case PrivateKeyParseErrorKind::passphraseRequired:
      return keyMessage::passphraseNeeded;
    case PrivateKeyParseErrorKind::malformed:
      // Refused before any derivation, so that a file cannot hold the app for hours.
      if (error.detail == ssh_engine::malformedDetail::roundsOutOfRange) return keyMessage::roundsRefused;
      return keyMessage::cannotDecrypt;
    default:
      return keyMessage::cannotDecrypt;
  }
}

}  // namespace

// Text of white space alone comes back empty, which checkKeyForm() treats as not given.
std::string trimmedText(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

base::Result<vault_store::KeyRecord, std::string> checkKeyForm(const KeyFormInput& input) {
  const auto info = SSHPrivateKeyImporter::info(input.pem);
  if (!info) {
    return base::fail(std::string(info.error().kind == PrivateKeyParseErrorKind::unsupportedFormat
                                      ? keyMessage::notOpenSSH
                                      : keyMessage::cannotParse));
  }
  // The type is read from the public half, so an unsupported key is refused before a passphrase is
  // asked for.
  const std::string typeName = SSHPrivateKeyImporter::keyType(info->openSSHPublicKey);
  const auto type = keyTypeFromName(typeName);
  if (!type) return base::fail(keyMessage::unsupportedType(typeName));

  std::optional<std::string> passphrase;
  // For an unencrypted key a typed passphrase is ignored, and the record gets the policy none.
  if (info->isEncrypted) {
    if (input.passphrase.empty()) return base::fail(std::string(keyMessage::passphraseNeeded));
    // Only success matters here: the record keeps the PEM text as typed, still encrypted.
    const auto decrypted = SSHPrivateKeyImporter::parse(input.pem, input.passphrase);
    if (!decrypted) return base::fail(decryptMessage(decrypted.error()));
    passphrase = input.passphrase;
  }

  std::optional<std::string> certificate;
  if (auto trimmed = trimmedText(input.certificate); !trimmed.empty()) {
    if (!SSHPrivateKeyImporter::parseCertificate(trimmed))
      return base::fail(std::string(keyMessage::notACertificate));
    certificate = std::move(trimmed);
  }

  std::string publicLine = trimmedText(input.publicKey);
  // A blank field takes the public line found in the key itself.
  if (publicLine.empty()) publicLine = info->openSSHPublicKey;

  vault_store::KeyRecord record{};
  record.id = input.existing ? input.existing->id : base::newUuidText();
  record.name = input.name;
  record.type = *type;
  record.privatePem = input.pem;
  record.publicLine = std::move(publicLine);
  record.passphrase = std::move(passphrase);
  record.passphrasePolicy = record.passphrase ? vault_core::PassphrasePolicy::stored : vault_core::PassphrasePolicy::none;
  record.certificate = std::move(certificate);
  record.createdAt = input.existing ? input.existing->createdAt : std::string();
  return record;
}

std::optional<std::string> readKeyFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // With an error code, a missing file gives none instead of an exception. The limit is inclusive:
  // 1048576 bytes pass, 1048577 do not.
  if (error || size > kMaxKeyFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested again because the file may have grown since it was measured.
  if (in.bad() || text.size() > kMaxKeyFileBytes || !isUtf8(text)) return std::nullopt;
  return text;
}

}  // namespace corvanthel::key_manager

/*
 * Converts the key-slot records to JSON and back. encodeKeyslotFile nests the objects and writes
 * them as text. decodeKeyslotFile works in three stages, parsing, reading the members and checking
 * the costs, and each stage has its own error. The cost check belongs to that last function alone,
 * so a record taken straight from keyslotFileFromJson or kdfParamsFromJson may still hold costs
 * outside the bounds.
 */
#include "vault-core/KeyslotFile.h"

#include "base/JsonRead.h"
#include "base/JsonWriter.h"

namespace corvanthel::vault_core {

using Json = nlohmann::ordered_json;

// Both ends are included: 8 and 1048576 KiB pass, 7 and 1048577 do not.
bool withinFileBounds(const KdfParams& kdf) {
  return kdf.memKiB >= minFileMemKiB && kdf.memKiB <= maxFileMemKiB && kdf.iterations >= 1 &&
         kdf.iterations <= maxFileIterations;
}

// The key names here must match those in kdfParamsFromJson, or written records can no longer be
// read.
Json toJson(const KdfParams& kdf) {
  Json j = Json::object();
  j["algo"] = kdf.algo;
  j["memKiB"] = kdf.memKiB;
  j["iterations"] = kdf.iterations;
  j["parallelism"] = kdf.parallelism;
  j["salt"] = kdf.salt;
  return j;
}

Json toJson(const WrapParams& wrap) {
  Json j = Json::object();
  j["algo"] = wrap.algo;
  j["nonce"] = wrap.nonce;
  return j;
}

Json toJson(const KeyslotFile& file) {
  Json j = Json::object();
  j["version"] = file.version;
  j["kdf"] = toJson(file.kdf);
  j["wrap"] = toJson(file.wrap);
  j["wrappedMasterKey"] = file.wrappedMasterKey;
  j["createdAt"] = file.createdAt;
  return j;
}

// The chain stops at the first member that cannot be read, and the partly filled record is
// dropped.
std::optional<KdfParams> kdfParamsFromJson(const Json& value) {
  KdfParams kdf;
  if (base::readJsonText(value, "algo", kdf.algo) &&
      base::readJsonInteger(value, "memKiB", kdf.memKiB) &&
      base::readJsonInteger(value, "iterations", kdf.iterations) &&
      base::readJsonInteger(value, "parallelism", kdf.parallelism) &&
      base::readJsonText(value, "salt", kdf.salt)) {
    return kdf;
  }
  return std::nullopt;
}

std::optional<WrapParams> wrapParamsFromJson(const Json& value) {
  WrapParams wrap;
  if (base::readJsonText(value, "algo", wrap.algo) &&
      base::readJsonText(value, "nonce", wrap.nonce)) {
    return wrap;
  }
  return std::nullopt;
}

std::optional<KeyslotFile> keyslotFileFromJson(const Json& value) {
  KeyslotFile file;
  const Json* kdf = base::jsonMember(value, "kdf");
  const Json* wrap = base::jsonMember(value, "wrap");
  // Both pointers are dereferenced below, so a missing object has to end the read here.
  if (kdf == nullptr || wrap == nullptr) {
    return std::nullopt;
  }
  auto kdfParams = kdfParamsFromJson(*kdf);
  auto wrapParams = wrapParamsFromJson(*wrap);
  if (!kdfParams || !wrapParams || !base::readJsonInteger(value, "version", file.version) ||
      !base::readJsonText(value, "wrappedMasterKey", file.wrappedMasterKey) ||
      !base::readJsonText(value, "createdAt", file.createdAt)) {
    return std::nullopt;
  }
  // Moved in only after every member has been read; kdfParams and wrapParams are not used again.
  file.kdf = std::move(*kdfParams);
  file.wrap = std::move(*wrapParams);
  return file;
}

std::string message(KeyslotFileError error) {
  switch (error) {
    case KeyslotFileError::notJson:
      return "The key-slot file is not valid JSON.";
    case KeyslotFileError::malformed:
      return "The key-slot file is malformed.";
    case KeyslotFileError::kdfOutOfBounds:
      return "The key-slot file asks for key-derivation costs outside the allowed range.";
  }
  return {};
}

std::string encodeKeyslotFile(const KeyslotFile& file) {
  // Only texts and integers: the writer cannot refuse this document.
  return base::writeJson(toJson(file), base::JsonStyle::prettySorted).value();
}

base::Result<KeyslotFile, KeyslotFileError> decodeKeyslotFile(std::string_view text) {
  auto json = base::parseJson(text);
  if (!json) {
    return base::fail(KeyslotFileError::notJson);
  }
  auto file = keyslotFileFromJson(*json);
  if (!file) {
    return base::fail(KeyslotFileError::malformed);
  }
  // Comes last because it needs the costs as integers. A complete file with 11 passes therefore
  // reports kdfOutOfBounds, not malformed.
  if (!withinFileBounds(file->kdf)) {
    return base::fail(KeyslotFileError::kdfOutOfBounds);
  }
  // *file is an lvalue inside an optional, so without the move the record would be copied.
  return std::move(*file);
}

}  // namespace corvanthel::vault_core

#pragma once
// The JSON form of a vault payload: one object per record, member names as the field
// names, absent optional members left out, settings as bare scalars.

#include "vault-format/VaultPayload.h"

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_format {

// Why a payload could not be read, and where: `path` names the keys and list
// positions down to the offending value, e.g. hosts[2].port.
struct PayloadDecodeError {
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  Kind kind;
  std::string path;
  std::string detail;
  std::string message() const;
  bool operator==(const PayloadDecodeError&) const = default;
};

nlohmann::json encodePayload(const VaultPayload& payload);
nlohmann::json encodeScalar(const JSONScalar& scalar);

// The payload's JSON text (compact, sorted keys, "/" unescaped); nothing when a
// setting holds a non-finite number, which JSON cannot express.
std::optional<std::string> payloadText(const VaultPayload& payload);

base::Result<VaultPayload, PayloadDecodeError> decodePayload(const nlohmann::ordered_json& value);
base::Result<JSONScalar, PayloadDecodeError> decodeScalar(const nlohmann::ordered_json& value);

// Parses the text first; text that is not JSON is a data-corrupted error at the top.
base::Result<VaultPayload, PayloadDecodeError> decodePayloadText(std::string_view text);

}  // namespace corvanthel::vault_format

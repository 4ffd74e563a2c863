#pragma once
// The portable image of a whole vault: one item record per row of each table, the
// settings and the writer's install id. The same item records carry the local rows
// into a merge.

#include "vault-core/Enums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvanthel::vault_format {


struct PayloadVault {
  std::string id;
  std::string name;
  vault_core::VaultColor color;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadVault&) const = default;
};

struct PayloadIdentity {
  std::string id;
  std::string label;
  std::string username;
  vault_core::AuthMethod authMethod;
  std::optional<std::string> keyId;
  std::optional<std::string> password;
  std::optional<std::string> secret;
  std::optional<std::string> tokenMeta;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadIdentity&) const = default;
};

struct PayloadKey {
  std::string id;
  std::string name;
  vault_core::KeyType type;
  std::string privatePem;
  std::string publicLine;
  std::optional<std::string> passphrase;
  vault_core::PassphrasePolicy passphrasePolicy;
  std::optional<std::string> certificate;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadKey&) const = default;
};

struct PayloadHost {
  std::string id;
  std::string vaultId;
  std::string label;
  vault_core::ConnType connType;
  std::string address;
  std::int64_t port;
  std::optional<std::string> identityId;
  std::optional<std::string> jumpHostId;
  std::optional<std::string> groupId;
  std::optional<std::string> initialCommands;
  std::optional<std::string> config;  // the connection kind's settings as JSON text
  std::vector<std::string> tags;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadHost&) const = default;
};

struct PayloadHostGroup {
  std::string id;
  std::string vaultId;
  std::optional<std::string> parentId;
  std::string name;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadHostGroup&) const = default;
};

struct PayloadForwardingRule {
  std::string id;
  std::string hostId;
  vault_core::ForwardingType type;
  std::string bindAddr;
  std::int64_t bindPort;
  std::optional<std::string> destAddr;
  std::optional<std::int64_t> destPort;
  bool enabled;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PayloadForwardingRule&) const = default;
};

// A trusted host key; `keyType` is the known-host table's free text, not a KeyType.
struct PayloadKnownHost {
  std::string id;
  std::string hostname;
  std::int64_t port;
  std::string keyType;
  std::string fingerprint;
  std::string publicKey;
  std::string firstSeen;
  bool operator==(const PayloadKnownHost&) const = default;
};

struct PayloadTombstone {
  std::string entity;  // table name of the deleted row
  std::string id;
  std::string deletedAt;
  bool operator==(const PayloadTombstone&) const = default;
};

// The value of one setting, written as the bare JSON value of its case. Equality
// needs the same case and equal content (a NaN double equals nothing).
class JSONScalar {
 public:
  enum class Case { string, int_, double_, bool_ };

  static JSONScalar string(std::string value) { return make<std::string>(std::move(value)); }
  static JSONScalar integer(std::int64_t value) { return make<std::int64_t>(value); }
  static JSONScalar real(double value) { return make<double>(value); }
  static JSONScalar boolean(bool value) { return make<bool>(value); }

  Case kind() const { return static_cast<Case>(value_.index()); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value_); }
  const double* asDouble() const { return std::get_if<double>(&value_); }
  const bool* asBool() const { return std::get_if<bool>(&value_); }

  bool operator==(const JSONScalar&) const = default;

 private:
  using Value = std::variant<std::string, std::int64_t, double, bool>;
  template <class T, class V>
  static JSONScalar make(V&& value) {
    JSONScalar scalar;
    scalar.value_.template emplace<T>(std::forward<V>(value));
    return scalar;
  }
  JSONScalar() = default;
  Value value_;
};

using Settings = std::map<std::string, JSONScalar>;

struct VaultPayload {
  std::int64_t schemaVersion;
  std::string installId;
  std::vector<PayloadVault> vaults;
  std::vector<PayloadIdentity> identities;
  std::vector<PayloadKey> keys;
  std::vector<PayloadHost> hosts;
  std::vector<PayloadForwardingRule> forwardingRules;
  std::vector<PayloadKnownHost> knownHosts;
  std::vector<PayloadTombstone> tombstones;
  Settings settings;
  std::vector<PayloadHostGroup> groups;
  bool operator==(const VaultPayload&) const = default;
};

}  // namespace corvanthel::vault_format

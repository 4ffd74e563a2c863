/*
 * Ties each struct to its table by position: entry n of CodingKeys, of columnNames and of
 * columnValues stands for the same column. Generic code relies on the concepts at the end:
 * StoredRecord asks for the table name, the columns and the row mapping, and VaultEntityRecord
 * adds an id and two timestamps. toRow joins the names to the values. Calls that would take values
 * from a temporary record are deleted, so they fail to compile instead of leaving dangling texts.
 */
#pragma once
// The record types of the vault database: one plain value per row of each table but the
// two key-value tables. Fields are in declaration order; CodingKeys list the columns in
// key order, which drives writing (columnValues, and toRow with the column names) and
// reading (fromRow). The values borrow the texts of their record, so they are made only
// from a record that outlives them.

#include "base/Result.h"
#include "vault-store/RowCodec.h"
#include "vault-store/StoreError.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::vault_store {

struct VaultRecord {
  // An enumerator's number is its column's index: sortOrder is 3, and columnNames[3] is
  // "sort_order". A new column has to go in at the same place here, in columnNames and in
  // columnValues.
  enum class CodingKeys { id, name, color, sortOrder, createdAt, updatedAt };
  static constexpr std::string_view tableName = "vault";
  // The size must be raised with the list. Too many names fail to compile, but too few leave empty
  // names at the end without an error.
  static constexpr std::array<std::string_view, 6> columnNames{
      "id", "name", "color", "sort_order", "created_at", "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  std::string name;
  // Neither this nor sortOrder has an initializer, so a record declared without braces leaves both
  // indeterminate.
  vault_core::VaultColor color;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  // Chosen over the overload above when the record is a temporary, whose strings would be gone
  // before the values were used. The other record types delete it for the same reason.
  Values columnValues() const&& = delete;
  static base::Result<VaultRecord, StoreError> fromRow(RowReader& row);
};

struct KeyRecord {
  enum class CodingKeys {
    id, name, type, passphrase, certificate, privatePem, publicLine, passphrasePolicy,
    createdAt, updatedAt
  };
  // This is the bare table name; the quotes around "key" in the schema are SQL syntax and not part
  // of it.
  static constexpr std::string_view tableName = "key";
  static constexpr std::array<std::string_view, 10> columnNames{
      "id", "name", "type", "passphrase", "certificate", "private_pem", "public_line",
      "passphrase_policy", "created_at", "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  std::string name;
  vault_core::KeyType type;
  std::string privatePem;
  std::string publicLine;
  std::optional<std::string> passphrase;
  vault_core::PassphrasePolicy passphrasePolicy;
  // The column arrived with migration v2, so keys stored before it have no certificate.
  std::optional<std::string> certificate;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<KeyRecord, StoreError> fromRow(RowReader& row);
};

struct IdentityRecord {
  // Differs from the field order below, where authMethod and keyId come before password and
  // secret. Code that works by index must follow this list.
  enum class CodingKeys {
    id, label, username, password, secret, authMethod, keyId, tokenMeta, createdAt, updatedAt
  };
  static constexpr std::string_view tableName = "identity";
  static constexpr std::array<std::string_view, 10> columnNames{
      "id", "label", "username", "password", "secret", "auth_method", "key_id", "token_meta",
      "created_at", "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  std::string label;
  std::string username;
  vault_core::AuthMethod authMethod;
  // Deleting the key clears this reference but leaves the identity in place, with its authMethod
  // unchanged.
  std::optional<std::string> keyId;
  std::optional<std::string> password;
  // Like tokenMeta, added by migration v5 without a default, so identities older than that step
  // hold null in both.
  std::optional<std::string> secret;
  std::optional<std::string> tokenMeta;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<IdentityRecord, StoreError> fromRow(RowReader& row);
};

struct HostRecord {
  enum class CodingKeys {
    id, label, address, port, tags, config, vaultId, connType, identityId, jumpHostId, groupId,
    initialCommands, sortOrder, createdAt, updatedAt
  };
  static constexpr std::string_view tableName = "host";
  static constexpr std::array<std::string_view, 15> columnNames{
      "id", "label", "address", "port", "tags", "config", "vault_id", "conn_type",
      "identity_id", "jump_host_id", "group_id", "initial_commands", "sort_order", "created_at",
      "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  // Required, and tied to the vault's life: the schema deletes a vault's hosts together with it.
  std::string vaultId;
  std::string label;
  vault_core::ConnType connType;
  std::string address;
  std::int64_t port;
  std::optional<std::string> identityId;
  // Names another row of the same table, so hosts can form a chain. Deleting the jump host clears
  // this field and keeps the host.
  std::optional<std::string> jumpHostId;
  std::optional<std::string> groupId;
  std::string initialCommands;
  std::string config;
  // Stored in one text column and not in a table of its own, so changing a single tag rewrites the
  // whole list.
  std::vector<std::string> tags;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<HostRecord, StoreError> fromRow(RowReader& row);
};

struct HostGroupRecord {
  enum class CodingKeys { id, name, vaultId, parentId, sortOrder, createdAt, updatedAt };
  static constexpr std::string_view tableName = "host_group";
  static constexpr std::array<std::string_view, 7> columnNames{
      "id", "name", "vault_id", "parent_id", "sort_order", "created_at", "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  std::string vaultId;
  // Unlike a host's references, this one cascades: deleting a group deletes the groups below it,
  // at any depth. Hosts in the deleted groups remain and lose their groupId.
  std::optional<std::string> parentId;
  std::string name;
  std::int64_t sortOrder;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<HostGroupRecord, StoreError> fromRow(RowReader& row);
};

struct ForwardingRuleRecord {
  enum class CodingKeys {
    id, type, enabled, hostId, bindAddr, bindPort, destAddr, destPort, createdAt, updatedAt
  };
  static constexpr std::string_view tableName = "forwarding_rule";
  static constexpr std::array<std::string_view, 10> columnNames{
      "id", "type", "enabled", "host_id", "bind_addr", "bind_port", "dest_addr", "dest_port",
      "created_at", "updated_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  // Required: the rule belongs to one host, and the schema deletes it with that host.
  std::string hostId;
  vault_core::ForwardingType type;
  std::string bindAddr;
  std::int64_t bindPort;
  std::optional<std::string> destAddr;
  // Optional like destAddr, since both destination columns may be null; bindPort has to be
  // present.
  std::optional<std::int64_t> destPort;
  bool enabled;
  std::string createdAt;
  std::string updatedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<ForwardingRuleRecord, StoreError> fromRow(RowReader& row);
};

// A trusted server key (or, with keyType "ftps-cert", a pinned FTPS certificate).
struct KnownHostRecord {
  enum class CodingKeys { id, hostname, port, fingerprint, keyType, publicKey, firstSeen };
  static constexpr std::string_view tableName = "known_host";
  static constexpr std::array<std::string_view, 7> columnNames{
      "id", "hostname", "port", "fingerprint", "key_type", "public_key", "first_seen"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string id;
  std::string hostname;
  // Part of the table's unique triple of hostname, port and key type. One server on port 22 may
  // therefore have two rows if their key types differ, but not two rows of the same type.
  std::int64_t port;
  std::string keyType;
  std::string fingerprint;
  std::string publicKey;
  std::string firstSeen;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<KnownHostRecord, StoreError> fromRow(RowReader& row);
};

// The mark a deletion leaves, keyed by (entity, id).
struct TombstoneRecord {
  // The entity comes first because an id is unique only within its entity here; the same id may be
  // marked under two entities.
  enum class CodingKeys { entity, id, deletedAt };
  static constexpr std::string_view tableName = "tombstone";
  static constexpr std::array<std::string_view, 3> columnNames{"entity", "id", "deleted_at"};
  using Values = std::array<SqlValue, columnNames.size()>;

  std::string entity;
  std::string id;
  std::string deletedAt;

  Values columnValues() const&;
  Values columnValues() const&& = delete;
  static base::Result<TombstoneRecord, StoreError> fromRow(RowReader& row);
};

// What every record type offers: its table, its columns and the row mapping.
template <class T>
concept StoredRecord = requires(const T& record, RowReader& reader) {
  { T::tableName } -> std::convertible_to<std::string_view>;
  // Asks only that the member exists; its type and length are not checked by the concept.
  T::columnNames;
  { record.columnValues() } -> std::same_as<typename T::Values>;
  { T::fromRow(reader) } -> std::same_as<base::Result<T, StoreError>>;
};

// A record's values under their column names; like the values, the row borrows the
// record's texts.
template <StoredRecord T>
Row toRow(const T& record) {
  // Names and values are paired by index. Inside this function the record is an lvalue, so the
  // permitted overload of columnValues is the one called.
  return namedRow(T::columnNames, record.columnValues());
}
// Needed besides the deleted member: a temporary would bind to the const reference above and count
// as an lvalue inside it, so the member's own guard would not stop the call.
template <StoredRecord T>
Row toRow(const T&& record) = delete;

// The six entity records: keyed by `id`, with the timestamps the repository stamps.
template <class T>
concept VaultEntityRecord = StoredRecord<T> && requires(T& record) {
  { record.id } -> std::convertible_to<std::string>;
  { record.createdAt } -> std::convertible_to<std::string>;
  { record.updatedAt } -> std::convertible_to<std::string>;
};

}  // namespace corvanthel::vault_store

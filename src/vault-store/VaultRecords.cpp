#include "vault-store/VaultRecords.h"

namespace corvanthel::vault_store {
namespace {

template <class T>
base::Result<T, StoreError> finish(const RowReader& row, T record) {
  if (row.error()) return base::fail(*row.error());
  return record;
}

}  // namespace

Row VaultRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"name", sqlValue(name)},
               ColumnValue{"color", sqlValue(color)},
               ColumnValue{"sort_order", sqlValue(sortOrder)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<VaultRecord, StoreError> VaultRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  VaultRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.color = row.enumeration<vault_core::VaultColor>(K::color);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row KeyRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"name", sqlValue(name)},
               ColumnValue{"type", sqlValue(type)},
               ColumnValue{"passphrase", sqlValue(passphrase)},
               ColumnValue{"certificate", sqlValue(certificate)},
               ColumnValue{"private_pem", sqlValue(privatePem)},
               ColumnValue{"public_line", sqlValue(publicLine)},
               ColumnValue{"passphrase_policy", sqlValue(passphrasePolicy)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<KeyRecord, StoreError> KeyRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  KeyRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.type = row.enumeration<vault_core::KeyType>(K::type);
  r.passphrase = row.optionalText(K::passphrase);
  r.certificate = row.optionalText(K::certificate);
  r.privatePem = row.text(K::privatePem);
  r.publicLine = row.text(K::publicLine);
  r.passphrasePolicy = row.enumeration<vault_core::PassphrasePolicy>(K::passphrasePolicy);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row IdentityRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"label", sqlValue(label)},
               ColumnValue{"username", sqlValue(username)},
               ColumnValue{"password", sqlValue(password)},
               ColumnValue{"secret", sqlValue(secret)},
               ColumnValue{"auth_method", sqlValue(authMethod)},
               ColumnValue{"key_id", sqlValue(keyId)},
               ColumnValue{"token_meta", sqlValue(tokenMeta)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<IdentityRecord, StoreError> IdentityRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  IdentityRecord r{};
  r.id = row.text(K::id);
  r.label = row.text(K::label);
  r.username = row.text(K::username);
  r.password = row.optionalText(K::password);
  r.secret = row.optionalText(K::secret);
  r.authMethod = row.enumeration<vault_core::AuthMethod>(K::authMethod);
  r.keyId = row.optionalText(K::keyId);
  r.tokenMeta = row.optionalText(K::tokenMeta);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row HostRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"label", sqlValue(label)},
               ColumnValue{"address", sqlValue(address)},
               ColumnValue{"port", sqlValue(port)},
               ColumnValue{"tags", sqlTextList(tags)},
               ColumnValue{"config", sqlValue(config)},
               ColumnValue{"vault_id", sqlValue(vaultId)},
               ColumnValue{"conn_type", sqlValue(connType)},
               ColumnValue{"identity_id", sqlValue(identityId)},
               ColumnValue{"jump_host_id", sqlValue(jumpHostId)},
               ColumnValue{"group_id", sqlValue(groupId)},
               ColumnValue{"initial_commands", sqlValue(initialCommands)},
               ColumnValue{"sort_order", sqlValue(sortOrder)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<HostRecord, StoreError> HostRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  HostRecord r{};
  r.id = row.text(K::id);
  r.label = row.text(K::label);
  r.address = row.text(K::address);
  r.port = row.integer(K::port);
  r.tags = row.textList(K::tags);
  r.config = row.text(K::config);
  r.vaultId = row.text(K::vaultId);
  r.connType = row.enumeration<vault_core::ConnType>(K::connType);
  r.identityId = row.optionalText(K::identityId);
  r.jumpHostId = row.optionalText(K::jumpHostId);
  r.groupId = row.optionalText(K::groupId);
  r.initialCommands = row.text(K::initialCommands);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row HostGroupRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"name", sqlValue(name)},
               ColumnValue{"vault_id", sqlValue(vaultId)},
               ColumnValue{"parent_id", sqlValue(parentId)},
               ColumnValue{"sort_order", sqlValue(sortOrder)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<HostGroupRecord, StoreError> HostGroupRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  HostGroupRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.vaultId = row.text(K::vaultId);
  r.parentId = row.optionalText(K::parentId);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row ForwardingRuleRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"type", sqlValue(type)},
               ColumnValue{"enabled", sqlValue(enabled)},
               ColumnValue{"host_id", sqlValue(hostId)},
               ColumnValue{"bind_addr", sqlValue(bindAddr)},
               ColumnValue{"bind_port", sqlValue(bindPort)},
               ColumnValue{"dest_addr", sqlValue(destAddr)},
               ColumnValue{"dest_port", sqlValue(destPort)},
               ColumnValue{"created_at", sqlValue(createdAt)},
               ColumnValue{"updated_at", sqlValue(updatedAt)});
}

base::Result<ForwardingRuleRecord, StoreError> ForwardingRuleRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  ForwardingRuleRecord r{};
  r.id = row.text(K::id);
  r.type = row.enumeration<vault_core::ForwardingType>(K::type);
  r.enabled = row.boolean(K::enabled);
  r.hostId = row.text(K::hostId);
  r.bindAddr = row.text(K::bindAddr);
  r.bindPort = row.integer(K::bindPort);
  r.destAddr = row.optionalText(K::destAddr);
  r.destPort = row.optionalInteger(K::destPort);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

Row KnownHostRecord::toRow() const {
  return rowOf(ColumnValue{"id", sqlValue(id)},
               ColumnValue{"hostname", sqlValue(hostname)},
               ColumnValue{"port", sqlValue(port)},
               ColumnValue{"fingerprint", sqlValue(fingerprint)},
               ColumnValue{"key_type", sqlValue(keyType)},
               ColumnValue{"public_key", sqlValue(publicKey)},
               ColumnValue{"first_seen", sqlValue(firstSeen)});
}

base::Result<KnownHostRecord, StoreError> KnownHostRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  KnownHostRecord r{};
  r.id = row.text(K::id);
  r.hostname = row.text(K::hostname);
  r.port = row.integer(K::port);
  r.fingerprint = row.text(K::fingerprint);
  r.keyType = row.text(K::keyType);
  r.publicKey = row.text(K::publicKey);
  r.firstSeen = row.text(K::firstSeen);
  return finish(row, std::move(r));
}

Row TombstoneRecord::toRow() const {
  return rowOf(ColumnValue{"entity", sqlValue(entity)},
               ColumnValue{"id", sqlValue(id)},
               ColumnValue{"deleted_at", sqlValue(deletedAt)});
}

base::Result<TombstoneRecord, StoreError> TombstoneRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  TombstoneRecord r{};
  r.entity = row.text(K::entity);
  r.id = row.text(K::id);
  r.deletedAt = row.text(K::deletedAt);
  return finish(row, std::move(r));
}

}  // namespace corvanthel::vault_store

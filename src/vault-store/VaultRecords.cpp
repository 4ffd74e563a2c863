/*
 * Maps each record type to and from a database row. columnValues lists the fields as SQL values in
 * the order of CodingKeys, which is also the order of columnNames, and fromRow fetches each field
 * by its key. The compiler cannot tell one text column from another, so two swapped entries would
 * build and then store values under the wrong names. The reads are not checked one by one: the
 * reader's error is looked at once, in finish, after the last field.
 */
#include "vault-store/VaultRecords.h"

namespace corvanthel::vault_store {
namespace {

// Must come after the last read, since it is the only place where fromRow looks at the reader's
// error. On an error the partly filled record is dropped, so callers get a whole record or none.
template <class T>
base::Result<T, StoreError> finish(const RowReader& row, T record) {
  if (row.error()) return base::fail(*row.error());
  return record;
}

}  // namespace

// Texts go through sqlView and stay owned by the record; the enumeration and the integer go
// through sqlValue.
VaultRecord::Values VaultRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(name),
          sqlValue(color),
          sqlValue(sortOrder),
          sqlView(createdAt),
          sqlView(updatedAt)};
}

base::Result<VaultRecord, StoreError> VaultRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  // The empty braces zero the color and the sort order, which have no initializers of their own,
  // so no field is indeterminate while the row is being read.
  VaultRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.color = row.enumeration<vault_core::VaultColor>(K::color);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

// The order is not that of the struct: passphrase stands at index 3, matching columnNames[3],
// while the struct's fourth field is privatePem.
KeyRecord::Values KeyRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(name),
          sqlValue(type),
          sqlView(passphrase),
          sqlView(certificate),
          sqlView(privatePem),
          sqlView(publicLine),
          sqlValue(passphrasePolicy),
          sqlView(createdAt),
          sqlView(updatedAt)};
}

base::Result<KeyRecord, StoreError> KeyRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  KeyRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.type = row.enumeration<vault_core::KeyType>(K::type);
  // The schema lets passphrase and certificate be null, so they are read as optional; the other
  // columns of this table are NOT NULL and use the plain readers.
  r.passphrase = row.optionalText(K::passphrase);
  r.certificate = row.optionalText(K::certificate);
  r.privatePem = row.text(K::privatePem);
  r.publicLine = row.text(K::publicLine);
  r.passphrasePolicy = row.enumeration<vault_core::PassphrasePolicy>(K::passphrasePolicy);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

// The value at index 5 is authMethod, although the struct declares it fourth. The four optional
// fields keep their places in the array even when they are empty, so the later columns do not
// shift.
IdentityRecord::Values IdentityRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(label),
          sqlView(username),
          sqlView(password),
          sqlView(secret),
          sqlValue(authMethod),
          sqlView(keyId),
          sqlView(tokenMeta),
          sqlView(createdAt),
          sqlView(updatedAt)};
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
  // May be null even for an identity that once had a key: the schema clears key_id when the key's
  // row is deleted.
  r.keyId = row.optionalText(K::keyId);
  r.tokenMeta = row.optionalText(K::tokenMeta);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

// All fifteen columns are listed, and the tags are packed into a single value by sqlTextList. A
// new host column needs an entry here at the same index as in columnNames.
HostRecord::Values HostRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(label),
          sqlView(address),
          sqlValue(port),
          sqlTextList(tags),
          sqlView(config),
          sqlView(vaultId),
          sqlValue(connType),
          sqlView(identityId),
          sqlView(jumpHostId),
          sqlView(groupId),
          sqlView(initialCommands),
          sqlValue(sortOrder),
          sqlView(createdAt),
          sqlView(updatedAt)};
}

base::Result<HostRecord, StoreError> HostRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  HostRecord r{};
  r.id = row.text(K::id);
  r.label = row.text(K::label);
  r.address = row.text(K::address);
  r.port = row.integer(K::port);
  // Counterpart of sqlTextList: the whole list sits in one text column, whose default in the
  // schema is '[]'.
  r.tags = row.textList(K::tags);
  // Carried as plain text; nothing here parses it or checks its form.
  r.config = row.text(K::config);
  r.vaultId = row.text(K::vaultId);
  r.connType = row.enumeration<vault_core::ConnType>(K::connType);
  // Identity, jump host and group are optional because the schema sets each to null when the row
  // it names is deleted. The vault id above is required, as a host is deleted along with its
  // vault.
  r.identityId = row.optionalText(K::identityId);
  r.jumpHostId = row.optionalText(K::jumpHostId);
  r.groupId = row.optionalText(K::groupId);
  r.initialCommands = row.text(K::initialCommands);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

HostGroupRecord::Values HostGroupRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(name),
          sqlView(vaultId),
          sqlView(parentId),
          sqlValue(sortOrder),
          sqlView(createdAt),
          sqlView(updatedAt)};
}

base::Result<HostGroupRecord, StoreError> HostGroupRecord::fromRow(RowReader& row) {
  using K = CodingKeys;
  HostGroupRecord r{};
  r.id = row.text(K::id);
  r.name = row.text(K::name);
  r.vaultId = row.text(K::vaultId);
  // Null for a group that has no parent group.
  r.parentId = row.optionalText(K::parentId);
  r.sortOrder = row.integer(K::sortOrder);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

// Here enabled comes third, before hostId, although the struct declares it after the destination
// fields.
ForwardingRuleRecord::Values ForwardingRuleRecord::columnValues() const& {
  return {sqlView(id),
          sqlValue(type),
          sqlValue(enabled),
          sqlView(hostId),
          sqlView(bindAddr),
          sqlValue(bindPort),
          sqlView(destAddr),
          sqlValue(destPort),
          sqlView(createdAt),
          sqlView(updatedAt)};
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
  // Read as optional so that a null port stays apart from a stored 0.
  r.destPort = row.optionalInteger(K::destPort);
  r.createdAt = row.text(K::createdAt);
  r.updatedAt = row.text(K::updatedAt);
  return finish(row, std::move(r));
}

// The fingerprint comes before keyType, the reverse of the struct. Both are texts, so a swap would
// not be caught by the compiler.
KnownHostRecord::Values KnownHostRecord::columnValues() const& {
  return {sqlView(id),
          sqlView(hostname),
          sqlValue(port),
          sqlView(fingerprint),
          sqlView(keyType),
          sqlView(publicKey),
          sqlView(firstSeen)};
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

// Entity and id together form the table's primary key, so both are needed to find the row again.
TombstoneRecord::Values TombstoneRecord::columnValues() const& {
  return {sqlView(entity),
          sqlView(id),
          sqlView(deletedAt)};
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

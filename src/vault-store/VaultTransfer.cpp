/*
 * Copies rows between the vault's SQLite tables and the item lists of a payload. Reading goes
 * through readTables, which serves both the export and the local side of a merge. Writing has two
 * paths: applyReplace empties the tables and inserts the payload's rows, while applyMerge updates
 * or inserts a plan's rows, then deletes, then records tombstones. Both write parents before
 * children with foreign key checks put off to the commit, and both stop at the first failed step
 * and hand its error to the enclosing write access. The toItem and toRecord overloads match a
 * stored row to its portable form field by field.
 */
#include "vault-store/VaultTransfer.h"

#include "vault-store/RecordStore.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace corvanthel::vault_store::VaultTransfer {

using namespace corvanthel::vault_format;
using namespace corvanthel::vault_store;

namespace {

// Out can't be deduced from the arguments, so the caller names it; In and Convert are deduced. The
// order of the rows is kept, and no rows give an empty vector.
template <class Out, class In, class Convert>
std::vector<Out> convertAll(const std::vector<In>& rows, Convert convert) {
  std::vector<Out> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(convert(row));
  return out;
}

// The item type is whatever toItem returns for T, so the overload that fits the record also
// decides the vector's element type.
template <class T>
std::vector<decltype(toItem(std::declval<T>()))> itemsOf(const std::vector<T>& records) {
  // The lambda is needed because toItem is a set of overloads, and a bare overloaded name can't be
  // deduced as Convert.
  return convertAll<decltype(toItem(std::declval<T>()))>(records, [](const T& r) { return toItem(r); });
}

// Reads every row of the record's table into `out` as payload items.
template <class Record, class Item>
Status readItems(Connection& c, std::vector<Item>& out) {
  auto records = allRecords<Record>(c);
  if (!records) return base::fail(records.error());
  // Assigned only once the whole table has been read, so a failed read leaves out as it was.
  out = itemsOf(*records);
  return base::Done{};
}

std::string readInstallId(Connection& c) {
  auto query = c.prepare("SELECT value FROM meta WHERE key = ?");
  if (!query || !(*query)->bindText(1, "install_id")) return {};
  auto row = (*query)->step();
  // Three things can go wrong here: the step fails, it finds no row, or the value isn't text. All
  // end in an empty id, so an export goes on without one.
  if (!row || !*row || !(*query)->isText(0)) return {};
  return std::string((*query)->text(0));
}

// After the first failure the remaining reads are skipped and that error comes back. The state may
// then be partly filled, so callers must drop it, as exportPayload and localState do. Settings and
// the install id aren't read here; exportPayload adds them itself.
Status readTables(Connection& c, LocalVaultState& s) {
  Status done = readItems<VaultRecord>(c, s.vaults);
  if (done) done = readItems<KeyRecord>(c, s.keys);
  if (done) done = readItems<IdentityRecord>(c, s.identities);
  if (done) done = readItems<HostGroupRecord>(c, s.groups);
  if (done) done = readItems<HostRecord>(c, s.hosts);
  if (done) done = readItems<ForwardingRuleRecord>(c, s.forwardingRules);
  if (done) done = readItems<KnownHostRecord>(c, s.knownHosts);
  if (done) done = readItems<TombstoneRecord>(c, s.tombstones);
  return done;
}

Status run(Connection& c, const std::string& sql) { return c.execute(sql); }

// The text a setting is stored as.
std::string settingText(const JSONScalar& scalar) {
  // The kind of a scalar is lost on the way in: the integer 5 is stored as "5", and readSettings
  // later returns it as a text scalar.
  if (const auto* s = scalar.asString()) return *s;
  if (const auto* i = scalar.asInt()) return std::to_string(*i);
  if (const auto* b = scalar.asBool()) return *b ? "true" : "false";
  char buf[64];
  // With no format given, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale; 0.5 becomes "0.5". It adds no closing zero byte, so the string is built
  // from the start and end pointers.
  const auto written = std::to_chars(buf, buf + sizeof buf, *scalar.asDouble());
  return std::string(buf, written.ptr);
}

Status writeSetting(Connection& c, const std::string& key, const std::string& value) {
  auto query = c.prepare("INSERT OR REPLACE INTO app_setting (key, value) VALUES (?, ?)");
  if (!query) return base::fail(query.error());
  if (auto b = (*query)->bindText(1, key); !b) return b;
  if (auto b = (*query)->bindText(2, value); !b) return b;
  return (*query)->run();
}

// A tombstone keeps the later of its stored and its incoming deletion time.
base::Result<bool, StoreError> hasLaterTombstone(Connection& c, const PayloadTombstone& t) {
  auto query = c.prepare("SELECT deleted_at FROM tombstone WHERE entity = ? AND id = ?");
  if (!query) return base::fail(query.error());
  if (auto b = (*query)->bindText(1, t.entity); !b) return base::fail(b.error());
  if (auto b = (*query)->bindText(2, t.id); !b) return base::fail(b.error());
  auto row = (*query)->step();
  if (!row) return base::fail(row.error());
  // The times are compared as text, which follows time order as long as both have the same UTC
  // layout: "2026-12-14T08:05:09Z" sorts after "2026-12-13T23:00:00Z". An equal time counts as
  // later, which saves a write. With no row, or a value that isn't text, the answer is false and
  // the incoming time is written.
  return *row && (*query)->isText(0) && (*query)->text(0) >= t.deletedAt;
}

// applyReplace comes through here too, although it has just emptied the table: if a payload lists
// the same entity and id twice, the later time wins whichever comes first.
Status mergeTombstone(Connection& c, const PayloadTombstone& t) {
  auto later = hasLaterTombstone(c, t);
  if (!later) return base::fail(later.error());
  if (*later) return base::Done{};
  return writeTombstone(c, t.entity, t.id, t.deletedAt);
}

template <StoredRecord T>
base::Result<bool, StoreError> updateById(Connection& c, const T& record) {
  // Each record type gets its own copy of this static, so its SQL text is built once, on first
  // use.
  static const std::string statement = sql::updateById(T::tableName, T::columnNames);
  if (auto done = writeRow(c, statement, T::columnNames, record.columnValues(), true); !done)
    return base::fail(done.error());
  // False means that no row has this id, which sends upsert on to its next step. SQLite counts the
  // rows an UPDATE matches even if their values stay the same, so rewriting an identical row still
  // gives true.
  return c.changes() > 0;
}

// A known host whose id is new may still name a host, port and key type already trusted.
base::Result<bool, StoreError> updateKnownHostByKey(Connection& c, const KnownHostRecord& r) {
  // The id isn't in the SET list, so the stored row keeps its own. If row A holds a host, port and
  // key type and the incoming record B names the same three, A takes over B's values and no row B
  // appears.
  auto query = c.prepare(
      "UPDATE \"known_host\" SET \"hostname\" = ?, \"port\" = ?, \"fingerprint\" = ?, \"key_type\" = ?, "
      "\"public_key\" = ?, \"first_seen\" = ? WHERE \"hostname\" = ? AND \"port\" = ? AND \"key_type\" = ?");
  if (!query) return base::fail(query.error());
  const Row row = toRow(r);  // bound texts must outlive the statement's run
  int position = 1;
  for (const auto& column : row) {
    // Values are bound by position, not by name. With the id left out, the row's columns must come
    // in the order of the SET list: hostname, port, fingerprint, key_type, public_key, first_seen.
    if (column.column == "id") continue;
    if (auto b = (*query)->bind(position++, column.value); !b) return base::fail(b.error());
  }
  // Six values are bound by now, so position is 7 and these three fill placeholders 7, 8 and 9 of
  // the WHERE clause.
  if (auto b = (*query)->bindText(position++, r.hostname); !b) return base::fail(b.error());
  if (auto b = (*query)->bindInteger(position++, r.port); !b) return base::fail(b.error());
  if (auto b = (*query)->bindText(position++, r.keyType); !b) return base::fail(b.error());
  if (auto done = (*query)->run(); !done) return base::fail(done.error());
  return c.changes() > 0;
}

template <StoredRecord T>
Status upsert(Connection& c, const T& record) {
  auto updated = updateById(c, record);
  if (!updated) return base::fail(updated.error());
  if (*updated) return base::Done{};
  // Compiled for known hosts only; with another record type the call below would not compile.
  if constexpr (std::is_same_v<T, KnownHostRecord>) {
    auto byKey = updateKnownHostByKey(c, record);
    if (!byKey) return base::fail(byKey.error());
    if (*byKey) return base::Done{};
  }
  return insertRecord(c, record);
}

// Rows written before a failure stay in the open transaction, so undoing them is up to whoever
// holds the write access.
template <class Item>
Status upsertAll(Connection& c, const std::vector<Item>& items) {
  for (const auto& item : items) {
    if (auto done = upsert(c, toRecord(item)); !done) return done;
  }
  return base::Done{};
}

// There is no update first, since applyReplace has emptied the tables. A payload row that breaks a
// uniqueness rule of its table therefore ends the import with an error.
template <class Item>
Status insertAll(Connection& c, const std::vector<Item>& items) {
  for (const auto& item : items) {
    if (auto done = insertRecord(c, toRecord(item)); !done) return done;
  }
  return base::Done{};
}

// Table names come from this closed list only, never from the plan's text.
Status deleteEntity(Connection& c, const EntityRef& ref) {
  if (ref.entity == VaultRecord::tableName) return deleteRecord<VaultRecord>(c, ref.id);
  if (ref.entity == KeyRecord::tableName) return deleteRecord<KeyRecord>(c, ref.id);
  if (ref.entity == IdentityRecord::tableName) return deleteRecord<IdentityRecord>(c, ref.id);
  if (ref.entity == HostRecord::tableName) return deleteRecord<HostRecord>(c, ref.id);
  if (ref.entity == HostGroupRecord::tableName) return deleteRecord<HostGroupRecord>(c, ref.id);
  if (ref.entity == ForwardingRuleRecord::tableName) return deleteRecord<ForwardingRuleRecord>(c, ref.id);
  // Names outside the list, "known_host" and "tombstone" among them, end the merge with this error
  // instead of being passed over.
  return base::fail(StoreError{StoreErrorKind::databaseFailure, "a deletion names no entity table: " + ref.entity});
}

}  // namespace

// This and the converters below fill the target by position, so the values must follow the order
// in which its members are declared. Swapping two neighbours of one type, such as createdAt and
// updatedAt, would still compile and mix up the data.
PayloadVault toItem(const VaultRecord& r) {
  return {r.id, r.name, r.color, r.sortOrder, r.createdAt, r.updatedAt};
}

PayloadKey toItem(const KeyRecord& r) {
  return {r.id,         r.name,        r.type,      r.privatePem, r.publicLine,
          r.passphrase, r.passphrasePolicy, r.certificate, r.createdAt, r.updatedAt};
}

PayloadIdentity toItem(const IdentityRecord& r) {
  return {r.id,       r.label,  r.username,  r.authMethod, r.keyId,
          r.password, r.secret, r.tokenMeta, r.createdAt,  r.updatedAt};
}

PayloadHostGroup toItem(const HostGroupRecord& r) {
  return {r.id, r.vaultId, r.parentId, r.name, r.sortOrder, r.createdAt, r.updatedAt};
}

// Only the exact text "{}" counts as no configuration; "{ }" would be kept as it stands. Writing
// out std::optional gives both branches of the conditional a common type with nullopt.
PayloadHost toItem(const HostRecord& r) {
  return {r.id,
          r.vaultId,
          r.label,
          r.connType,
          r.address,
          r.port,
          r.identityId,
          r.jumpHostId,
          r.groupId,
          r.initialCommands.empty() ? std::nullopt : std::optional(r.initialCommands),
          r.config == "{}" ? std::nullopt : std::optional(r.config),
          r.tags,
          r.sortOrder,
          r.createdAt,
          r.updatedAt};
}

PayloadForwardingRule toItem(const ForwardingRuleRecord& r) {
  return {r.id,       r.hostId,   r.type,    r.bindAddr,  r.bindPort,
          r.destAddr, r.destPort, r.enabled, r.createdAt, r.updatedAt};
}

PayloadKnownHost toItem(const KnownHostRecord& r) {
  return {r.id, r.hostname, r.port, r.keyType, r.fingerprint, r.publicKey, r.firstSeen};
}

// Tombstones have no toRecord: incoming ones go through mergeTombstone, which has to compare times
// before it writes.
PayloadTombstone toItem(const TombstoneRecord& r) { return {r.entity, r.id, r.deletedAt}; }

VaultRecord toRecord(const PayloadVault& i) {
  return {i.id, i.name, i.color, i.sortOrder, i.createdAt, i.updatedAt};
}

KeyRecord toRecord(const PayloadKey& i) {
  return {i.id,         i.name,        i.type,      i.privatePem, i.publicLine,
          i.passphrase, i.passphrasePolicy, i.certificate, i.createdAt, i.updatedAt};
}

IdentityRecord toRecord(const PayloadIdentity& i) {
  return {i.id,       i.label,  i.username,  i.authMethod, i.keyId,
          i.password, i.secret, i.tokenMeta, i.createdAt,  i.updatedAt};
}

HostGroupRecord toRecord(const PayloadHostGroup& i) {
  return {i.id, i.vaultId, i.parentId, i.name, i.sortOrder, i.createdAt, i.updatedAt};
}

// A host read from the database and turned back gets its two defaults again. An item that carries
// an explicit "" or "{}" gives the same record as one without them, and is exported as absent the
// next time.
HostRecord toRecord(const PayloadHost& i) {
  return {i.id,
          i.vaultId,
          i.label,
          i.connType,
          i.address,
          i.port,
          i.identityId,
          i.jumpHostId,
          i.groupId,
          i.initialCommands.value_or(""),
          i.config.value_or("{}"),
          i.tags,
          i.sortOrder,
          i.createdAt,
          i.updatedAt};
}

ForwardingRuleRecord toRecord(const PayloadForwardingRule& i) {
  return {i.id,       i.hostId,   i.type,    i.bindAddr,  i.bindPort,
          i.destAddr, i.destPort, i.enabled, i.createdAt, i.updatedAt};
}

KnownHostRecord toRecord(const PayloadKnownHost& i) {
  return {i.id, i.hostname, i.port, i.keyType, i.fingerprint, i.publicKey, i.firstSeen};
}

base::Result<Settings, StoreError> readSettings(Connection& c) {
  auto query = c.prepare("SELECT key, value FROM app_setting");
  if (!query) return base::fail(query.error());
  Settings settings;
  for (;;) {
    auto row = (*query)->step();
    if (!row) return base::fail(row.error());
    // The end of the rows is the one successful way out; an empty table gives empty settings.
    if (!*row) return settings;
    // Stricter than readInstallId: one key or value that isn't text fails the whole read, and the
    // export with it.
    if (!(*query)->isText(0) || !(*query)->isText(1)) {
      return base::fail(StoreError{StoreErrorKind::rowDecoding, "app_setting holds a value that is not text"});
    }
    settings.insert_or_assign(std::string((*query)->text(0)), JSONScalar::string(std::string((*query)->text(1))));
  }
}

base::Result<VaultPayload, StoreError> exportPayload(VaultDatabase& db) {
  return db.dbQueue().read([](Connection& c) -> base::Result<VaultPayload, StoreError> {
    // Only the first two members get values here. The lists start empty and are filled by name
    // below, so the order in which readTables reads them doesn't matter.
    VaultPayload payload{1, readInstallId(c), {}, {}, {}, {}, {}, {}, {}, {}, {}};
    LocalVaultState tables;
    if (auto done = readTables(c, tables); !done) return base::fail(done.error());
    auto settings = readSettings(c);
    if (!settings) return base::fail(settings.error());
    payload.vaults = std::move(tables.vaults);
    payload.identities = std::move(tables.identities);
    payload.keys = std::move(tables.keys);
    payload.hosts = std::move(tables.hosts);
    payload.forwardingRules = std::move(tables.forwardingRules);
    payload.knownHosts = std::move(tables.knownHosts);
    payload.tombstones = std::move(tables.tombstones);
    payload.settings = std::move(*settings);
    payload.groups = std::move(tables.groups);
    return payload;
  });
}

base::Result<LocalVaultState, StoreError> localState(Connection& c) {
  LocalVaultState state;
  if (auto done = readTables(c, state); !done) return base::fail(done.error());
  return state;
}

base::Result<LocalVaultState, StoreError> localState(VaultDatabase& db) {
  // planAndMerge is already inside a write access and uses the Connection overload instead, so
  // that its read belongs to the same transaction as its writes.
  return db.dbQueue().read([](Connection& c) { return localState(c); });
}

Status applyReplace(Connection& c, const VaultPayload& payload) {
  // SQLite drops this setting by itself when the transaction ends. Parent tables first isn't
  // enough without it, because rows also point within their own table: a host may come before its
  // jump host, a group before its parent.
  if (auto done = run(c, "PRAGMA defer_foreign_keys = ON"); !done) return done;
  // Children are emptied before their parents, so a cascade from a parent finds nothing left in
  // the tables before it.
  for (const char* table : {"forwarding_rule", "host", "host_group", "identity", "key", "vault", "known_host",
                            "tombstone", "app_setting"}) {
    // The quotes make sure that a name such as key, which is also an SQL keyword, is read as a
    // table name.
    if (auto done = run(c, std::string("DELETE FROM \"") + table + "\""); !done) return done;
  }
  Status done = insertAll(c, payload.vaults);
  if (done) done = insertAll(c, payload.groups);
  if (done) done = insertAll(c, payload.keys);
  if (done) done = insertAll(c, payload.identities);
  if (done) done = insertAll(c, payload.hosts);
  if (done) done = insertAll(c, payload.forwardingRules);
  if (done) done = insertAll(c, payload.knownHosts);
  if (!done) return done;
  for (const auto& t : payload.tombstones) {
    if (auto written = mergeTombstone(c, t); !written) return written;
  }
  // Settings are written by a replace only; a merge leaves the local ones alone.
  for (const auto& [key, value] : payload.settings) {
    if (auto written = writeSetting(c, key, settingText(value)); !written) return written;
  }
  return base::Done{};
}

Status applyMerge(Connection& c, const MergePlan& plan) {
  if (auto done = run(c, "PRAGMA defer_foreign_keys = ON"); !done) return done;
  Status done = upsertAll(c, plan.resolvedVaults);
  if (done) done = upsertAll(c, plan.resolvedGroups);
  if (done) done = upsertAll(c, plan.resolvedKeys);
  if (done) done = upsertAll(c, plan.resolvedIdentities);
  if (done) done = upsertAll(c, plan.resolvedHosts);
  if (done) done = upsertAll(c, plan.resolvedForwardingRules);
  if (done) done = upsertAll(c, plan.resolvedKnownHosts);
  if (!done) return done;
  // Deletions must follow the resolved rows. If host H moves from V1 to V2 and the plan deletes
  // V1, H already points to V2 when V1 goes. The other way round, a cascade from V1 could take H
  // with it, along with rows under H that the plan doesn't list.
  for (const auto& ref : plan.deletions) {
    if (auto deleted = deleteEntity(c, ref); !deleted) return deleted;
  }
  for (const auto& t : plan.importedTombstones) {
    if (auto written = mergeTombstone(c, t); !written) return written;
  }
  return base::Done{};
}

Status replace(const VaultPayload& payload, VaultDatabase& db) {
  return db.dbQueue().write([&](Connection& c) { return applyReplace(c, payload); });
}

Status merge(const MergePlan& plan, VaultDatabase& db) {
  return db.dbQueue().write([&](Connection& c) { return applyMerge(c, plan); });
}

base::Result<MergePlan, StoreError> planAndMerge(const VaultPayload& incoming, VaultDatabase& db,
                                                 const std::string& now, const vault_format::VaultMerge::IdGenerator& newID) {
  return db.dbQueue().write([&](Connection& c) -> base::Result<MergePlan, StoreError> {
    auto local = localState(c);
    if (!local) return base::fail(local.error());
    MergePlan plan = vault_format::VaultMerge::plan(incoming, *local, now, newID);
    // The plan is handed back only after it has been written; on a failure the caller gets the
    // error and no plan.
    if (auto done = applyMerge(c, plan); !done) return base::fail(done.error());
    return plan;
  });
}

}  // namespace corvanthel::vault_store::VaultTransfer

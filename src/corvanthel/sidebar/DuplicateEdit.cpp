/*
 * Copies a host and its forwarding rules, and also its login when no other host uses it, all in
 * one database write. The login is settled before the host copy is inserted, because the copy
 * stores the login's id. The rules come last, because they carry the new host's id. An error at
 * any step ends the write and becomes the result.
 */
#include <algorithm>

#include "corvanthel/shell/RecordQueries.h"
#include "corvanthel/sidebar/SidebarEdits.h"
#include "corvanthel/sidebar/SidebarTexts.h"
#include "base/Uuid.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::sidebar::edits {

namespace {

using vault_store::Connection;
using vault_store::StoreError;

template <class T>
void stamp(T& record, const std::string& now) {
  record.createdAt = now;
  record.updatedAt = now;
}

// The login the copy uses: a copy of one only the source host uses, else the same one.
base::Result<std::optional<std::string>, StoreError> copyOwnedIdentity(
    Connection& c, const vault_store::HostRecord& source,
    const std::vector<vault_store::HostRecord>& hosts, const std::string& now) {
  if (!source.identityId) return std::optional<std::string>();
  // Two layers to check: the outer result fails on a store error, while the inner optional is
  // empty when no such record exists.
  auto identity = vault_store::findRecord<vault_store::IdentityRecord>(c, *source.identityId);
  if (!identity) return base::fail(identity.error());
  const auto users = shell::hostsWithIdentity(hosts, *source.identityId).size();
  // The users are counted over the hosts of all vaults. With one user the login is copied; with
  // two, the new host shares it as the third. A login that no longer exists keeps its old id in
  // the copy.
  if (!*identity || users != 1) return source.identityId;
  vault_store::IdentityRecord copy = std::move(**identity);
  copy.id = base::newUuidText();
  stamp(copy, now);
  if (auto done = vault_store::insertRecord(c, copy); !done) return base::fail(done.error());
  return std::optional<std::string>(copy.id);
}

vault_store::Status copyRules(Connection& c, const std::string& fromHost, const std::string& toHost,
                             const std::string& now) {
  auto rules = vault_store::allRecords<vault_store::ForwardingRuleRecord>(c);
  if (!rules) return base::fail(rules.error());
  // Each rule is taken by value and turned into its own copy. The list was read before the
  // inserts, so the new rules are not visited.
  for (auto rule : *rules) {
    if (rule.hostId != fromHost) continue;
    rule.id = base::newUuidText();
    rule.hostId = toHost;
    rule.enabled = false;  // a copied tunnel must not fight its source for the port
    stamp(rule, now);
    if (auto done = vault_store::insertRecord(c, rule); !done) return done;
  }
  return base::Done{};
}

}  // namespace

base::Result<DuplicatedHost, StoreError> duplicateHost(const Database& db,
                                                       const std::string& hostId) {
  // One time is taken for the whole copy, so the host, login and rules carry the same stamp.
  const std::string now = vault_store::nowText(db->clock());
  DuplicatedHost made;
  auto written = db->dbQueue().write([&](Connection& c) -> vault_store::Status {
    auto source = vault_store::findRecord<vault_store::HostRecord>(c, hostId);
    if (!source) return base::fail(source.error());
    if (!*source)
      return base::fail(
          StoreError{vault_store::StoreErrorKind::recordNotFound, "host id " + hostId});
    auto hosts = vault_store::allRecords<vault_store::HostRecord>(c);
    if (!hosts) return base::fail(hosts.error());

    // Labels come from the source's vault only, so an equal label in another vault plays no part.
    const auto labels = shell::hostLabels(shell::hostsInVault(*hosts, (*source)->vaultId));
    auto identityId = copyOwnedIdentity(c, **source, *hosts, now);
    if (!identityId) return base::fail(identityId.error());

    // Everything else, the FTP, FTPS and S3 settings in `config` among it, is copied:
    // a copy that lost them could not connect.
    vault_store::HostRecord copy = **source;
    copy.id = base::newUuidText();
    copy.label = duplicateLabel((*source)->label, labels);
    copy.identityId = *identityId;
    stamp(copy, now);
    if (auto done = vault_store::insertRecord(c, copy); !done) return done;
    made = {copy.id, copy.label};
    return copyRules(c, hostId, copy.id, now);
  });
  // If copying the rules fails, `made` is already filled in, but the error is returned in its
  // place.
  if (!written) return base::fail(written.error());
  return made;
}

}  // namespace corvanthel::sidebar::edits

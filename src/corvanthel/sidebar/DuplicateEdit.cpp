#include <algorithm>

#include "Corvanthel/sidebar/SidebarEdits.h"
#include "Corvanthel/sidebar/SidebarTexts.h"
#include "base/Uuid.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::sidebar::edits {

namespace {

using vaultstore::Connection;
using vaultstore::StoreError;

template <class T>
void stamp(T& record, const std::string& now) {
  record.createdAt = now;
  record.updatedAt = now;
}

// The login the copy uses: a copy of one only the source host uses, else the same one.
base::Result<std::optional<std::string>, StoreError> copyOwnedIdentity(
    Connection& c, const vaultstore::HostRecord& source,
    const std::vector<vaultstore::HostRecord>& hosts, const std::string& now) {
  if (!source.identityId) return std::optional<std::string>();
  auto identity = vaultstore::findRecord<vaultstore::IdentityRecord>(c, *source.identityId);
  if (!identity) return base::fail(identity.error());
  const auto users = std::count_if(
      hosts.begin(), hosts.end(),
      [&](const vaultstore::HostRecord& h) { return h.identityId == source.identityId; });
  if (!*identity || users != 1) return source.identityId;
  vaultstore::IdentityRecord copy = std::move(**identity);
  copy.id = base::newUuidText();
  stamp(copy, now);
  if (auto done = vaultstore::insertRecord(c, copy); !done) return base::fail(done.error());
  return std::optional<std::string>(copy.id);
}

vaultstore::Status copyRules(Connection& c, const std::string& fromHost, const std::string& toHost,
                             const std::string& now) {
  auto rules = vaultstore::allRecords<vaultstore::ForwardingRuleRecord>(c);
  if (!rules) return base::fail(rules.error());
  for (auto rule : *rules) {
    if (rule.hostId != fromHost) continue;
    rule.id = base::newUuidText();
    rule.hostId = toHost;
    rule.enabled = false;  // a copied tunnel must not fight its source for the port
    stamp(rule, now);
    if (auto done = vaultstore::insertRecord(c, rule); !done) return done;
  }
  return base::Done{};
}

}  // namespace

base::Result<DuplicatedHost, StoreError> duplicateHost(const Database& db,
                                                       const std::string& hostId) {
  const std::string now = vaultstore::nowText(db->clock());
  DuplicatedHost made;
  auto written = db->dbQueue().write([&](Connection& c) -> vaultstore::Status {
    auto source = vaultstore::findRecord<vaultstore::HostRecord>(c, hostId);
    if (!source) return base::fail(source.error());
    if (!*source)
      return base::fail(
          StoreError{vaultstore::StoreErrorKind::recordNotFound, "host id " + hostId});
    auto hosts = vaultstore::allRecords<vaultstore::HostRecord>(c);
    if (!hosts) return base::fail(hosts.error());

    std::vector<std::string> labels;
    for (const auto& h : *hosts) {
      if (h.vaultId == (*source)->vaultId) labels.push_back(h.label);
    }
    auto identityId = copyOwnedIdentity(c, **source, *hosts, now);
    if (!identityId) return base::fail(identityId.error());

    // Everything else, the FTP, FTPS and S3 settings in `config` among it, is copied:
    // a copy that lost them could not connect.
    vaultstore::HostRecord copy = **source;
    copy.id = base::newUuidText();
    copy.label = duplicateLabel((*source)->label, labels);
    copy.identityId = *identityId;
    stamp(copy, now);
    if (auto done = vaultstore::insertRecord(c, copy); !done) return done;
    made = {copy.id, copy.label};
    return copyRules(c, hostId, copy.id, now);
  });
  if (!written) return base::fail(written.error());
  return made;
}

}  // namespace corvanthel::sidebar::edits

/*
 * Turns a plan taken from the form into records and writes them in one transaction. The login goes
 * first, because the host record needs its id, then the host, then the forwarding rules that carry
 * the host's id. The first step to fail ends the transaction and is remembered by name, so the
 * sheet can say which part went wrong. One timestamp is read at the start and put on every record
 * and tombstone of the save.
 */
#include "corvanthel/host-editor/HostSave.h"

#include <algorithm>

#include "vault-core/S3SecretCodec.h"
#include "base/Uuid.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::host_editor {

using vault_store::Connection;
using vault_store::ForwardingRuleRecord;
using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::Status;
using vault_store::StoreError;

namespace {

// Takes the record by value, so the stamps go into the stored copy only and the caller's record
// stays as it was.
template <class T>
Status insertStamped(Connection& c, T record, const std::string& now) {
  record.createdAt = now;
  record.updatedAt = now;
  return vault_store::insertRecord(c, record);
}

// Leaves createdAt alone, so the caller must already have put the stored creation time into the
// record.
template <class T>
Status updateStamped(Connection& c, T record, const std::string& now) {
  record.updatedAt = now;
  return vault_store::updateRecord(c, record);
}

// The tombstone is written only after the delete has succeeded, so a failed delete leaves no mark
// for a record that is still there.
template <class T>
Status removeWithTombstone(Connection& c, const std::string& id, const std::string& now) {
  if (auto done = vault_store::deleteRecord<T>(c, id); !done) return done;
  return vault_store::writeTombstone(c, T::tableName, id, now);
}

bool isNotFound(const StoreError& e) {
  return e.kind == vault_store::StoreErrorKind::recordNotFound;
}

// The login the host points at after the save, written first so the host can refer to it.
base::Result<std::optional<std::string>, StoreError> persistLogin(Connection& c,
                                                                  const HostEditorState& s,
                                                                  const std::string& now) {
  // A picked identity is only referred to; none of its fields are written here.
  if (s.authMode == AuthMode::saved) return s.identityID;
  auto identity = inlineIdentity(s);
  // No record means the login is asked for each time. A login the host owned before is removed,
  // and the empty optional returned is a success that leaves the host without an identity.
  if (!identity) {
    if (s.hostOwnedIdentityID) {
      if (auto done = removeWithTombstone<IdentityRecord>(c, *s.hostOwnedIdentityID, now); !done)
        return base::fail(done.error());
    }
    return std::optional<std::string>();
  }
  // An update is tried first. Only a missing record falls through to the insert below, which
  // reuses the same id; any other error ends the save.
  if (s.hostOwnedIdentityID) {
    auto updated = updateStamped(c, *identity, now);
    // A login removed elsewhere since the sheet opened is made again under its id.
    if (!updated && !isNotFound(updated.error())) return base::fail(updated.error());
    if (updated) return std::optional<std::string>(identity->id);
  }
  if (auto done = insertStamped(c, *identity, now); !done) return base::fail(done.error());
  return std::optional<std::string>(identity->id);
}

Status writeHost(Connection& c, const SavePlan& plan, const HostRecord& host,
                 const std::string& now) {
  if (!plan.existing) return insertStamped(c, host, now);
  return updateStamped(c, host, now);
}

// Brings the stored rules of one host in line with the kept list. With a and b stored and b and c
// kept, a is removed with a tombstone, b is updated and c is inserted. An empty kept list removes
// every rule of the host.
Status writeRules(Connection& c, const std::string& hostId,
                  const std::vector<ForwardingRuleRecord>& kept, const std::string& now) {
  auto all = vault_store::allRecords<ForwardingRuleRecord>(c);
  if (!all) return base::fail(all.error());
  std::vector<std::string> stored;
  for (const auto& r : *all) {
    if (r.hostId == hostId) stored.push_back(r.id);
  }
  auto isKept = [&](const std::string& id) {
    return std::any_of(kept.begin(), kept.end(), [&](const auto& r) { return r.id == id; });
  };
  for (const auto& id : stored) {
    if (isKept(id)) continue;
    if (auto done = removeWithTombstone<ForwardingRuleRecord>(c, id, now); !done) return done;
  }
  for (const auto& rule : kept) {
    // The ids were read before anything was removed, and removed ones are never in the kept list,
    // so this still tells an update from an insert correctly.
    const bool isStored = std::find(stored.begin(), stored.end(), rule.id) != stored.end();
    auto done = isStored ? updateStamped(c, rule, now) : insertStamped(c, rule, now);
    if (!done) return done;
  }
  return base::Done{};
}

}  // namespace

std::string SaveError::message() const {
  switch (step) {
    case SaveStep::login:
      return "Couldn't save the login: " + cause.message();
    case SaveStep::host:
      return "Couldn't save the host: " + cause.message();
    case SaveStep::rules:
      return "Couldn't save the forwarding rules: " + cause.message();
  }
  return cause.message();
}

SavePlan planSave(const HostEditorState& state, const std::optional<HostRecord>& existing,
                  const std::optional<std::string>& preferredGroupID) {
  SavePlan plan{state, existing, preferredGroupID, {}};
  // For any other kind the list stays empty, so writeRules deletes the rules stored while the host
  // was an SSH one.
  if (state.connType == vault_core::ConnType::ssh) plan.keptRules = state.rules;
  return plan;
}

// Static keys give the secret as typed, a session token is encoded together with the secret into
// one text, and a profile has no secret to store.
std::optional<std::string> s3SecretText(const HostEditorState& s) {
  switch (s.s3CredKind) {
    case vault_core::S3CredentialKind::staticKeys:
      return s.s3Secret;
    case vault_core::S3CredentialKind::sessionToken:
      return vault_core::S3SecretCodec::encode(s.s3Secret, s.s3SessionToken);
    case vault_core::S3CredentialKind::profile:
      break;
  }
  return std::nullopt;
}

std::optional<IdentityRecord> inlineIdentity(const HostEditorState& s) {
  if (s.method == vault_core::AuthMethod::prompt) return std::nullopt;
  IdentityRecord identity;
  // A login without an id yet gets a fresh one on each call, so the caller must take the id from
  // the record it wrote and not build the record a second time.
  identity.id = s.hostOwnedIdentityID.value_or(base::newUuidText());
  identity.label = s.address.empty() ? s.username : s.username + "@" + s.address;
  if (identity.label.empty()) identity.label = "login";
  identity.username = s.username;
  identity.authMethod = s.method;
  // Only the chosen method's credential is copied, so a password left in the form after switching
  // to a key is not stored with the login.
  if (s.method == vault_core::AuthMethod::key) identity.keyId = s.authKeyID;
  if (s.method == vault_core::AuthMethod::password) identity.password = s.password;
  if (s.method == vault_core::AuthMethod::s3Key) identity.secret = s3SecretText(s);
  identity.createdAt = s.authCreatedAt;
  return identity;
}

// Builds the record from the form, and takes from the existing host what the form does not edit:
// tags, sort order and creation time. The timestamps are left to the write.
HostRecord hostRecordFor(const SavePlan& plan, const std::optional<std::string>& identityId) {
  const HostEditorState& s = plan.state;
  HostRecord host;
  host.id = s.recordID;
  host.vaultId = s.vaultID;
  host.label = s.label;
  host.connType = s.connType;
  host.address = isLocalShell(s) ? "" : s.address;
  host.port = effectivePort(s);
  // A kind without a login drops any identity it is given.
  if (usesLogin(s)) host.identityId = identityId;
  if (s.connType == vault_core::ConnType::ssh) host.jumpHostId = s.jumpHostID;
  host.groupId =
      plan.existing && plan.existing->groupId ? plan.existing->groupId : plan.preferredGroupID;
  host.initialCommands = s.initialCommands;
  if (isS3(s)) {
    // The bookmark and profile name go into the config only for the profile kind; values left in
    // the form from an earlier choice are not saved.
    const bool profile = s.s3CredKind == vault_core::S3CredentialKind::profile;
    host.config = vault_core::RemoteConfigCodec::encode(vault_core::S3Config{
        s.s3Endpoint, s.s3Region, s.s3Bucket, s.s3PathStyle, s.s3CredKind,
        profile ? s.s3AwsBookmark : std::nullopt, profile ? s.s3ProfileName : std::string()});
  } else {
    host.config = plan.existing ? plan.existing->config : "{}";
  }
  host.tags = plan.existing ? plan.existing->tags : std::vector<std::string>{};
  host.sortOrder = plan.existing ? plan.existing->sortOrder : 0;
  host.createdAt = plan.existing ? plan.existing->createdAt : "";
  return host;
}

base::Result<HostRecord, SaveError> saveHost(const vault_store::VaultDatabase& db,
                                             const SavePlan& plan) {
  const std::string now = vault_store::nowText(db.clock());
  std::optional<SaveError> failure;
  HostRecord written;
  // The transaction hands back only the store's error, so the step is noted outside it before the
  // error is passed on to end the write.
  auto fail = [&](SaveStep step, StoreError e) -> Status {
    failure = SaveError{step, e};
    return base::fail(std::move(e));
  };
  auto done = db.dbQueue().write([&](Connection& c) -> Status {
    std::optional<std::string> identityId;
    if (usesLogin(plan.state)) {
      auto login = persistLogin(c, plan.state, now);
      if (!login) return fail(SaveStep::login, login.error());
      identityId = *login;
    }
    // Kept outside the transaction's lambda so that it can be returned after the commit.
    written = hostRecordFor(plan, identityId);
    if (auto host = writeHost(c, plan, written, now); !host)
      return fail(SaveStep::host, host.error());
    if (auto rules = writeRules(c, plan.state.recordID, plan.keptRules, now); !rules)
      return fail(SaveStep::rules, rules.error());
    return base::Done{};
  });
  if (!done) {
    // A failed commit has no step of ours: it is the host's save that did not happen.
    return base::fail(failure.value_or(SaveError{SaveStep::host, done.error()}));
  }
  // The write helpers stamped their own copies, so the same times are set here to make the
  // returned host match the stored one. An existing host keeps the creation time it came with.
  if (!plan.existing) written.createdAt = now;
  written.updatedAt = now;
  return written;
}

}  // namespace corvanthel::host_editor

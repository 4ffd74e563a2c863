/*
 * Decides what the host form holds and allows, as free functions over one plain state struct, with
 * no widgets, threads or writes to the vault. initialState() turns a stored host, or none, into a
 * form; the edit functions then change it in place, and canSave() and the small questions about
 * the kind read it. Dependent fields are kept in step by hand: a new kind can move the port and
 * the method, and a new method or key list has to be followed by ensureKeySelection(). The disk is
 * touched only to see whether a stored AWS folder still exists.
 */
#include "corvanthel/host-editor/HostEditorState.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "corvanthel/forwarding/ForwardingRuleEditor.h"
#include "vault-core/S3SecretCodec.h"
#include "base/Uuid.h"

namespace corvanthel::host_editor {

using vault_store::ForwardingRuleRecord;
using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

namespace {

std::optional<std::string> firstKeyID(const std::vector<KeyRecord>& keys) {
  if (keys.empty()) return std::nullopt;
  return keys.front().id;
}

// The text may belong to any kind of host, so both decodings are tried, and one that fails leaves
// the form's defaults in place.
void fillStorage(HostEditorState& s, const std::string& configText) {
  if (auto ftp = vault_core::RemoteConfigCodec::decode<vault_core::FTPConfig>(configText))
    s.ftpsImplicit = ftp->tlsMode == vault_core::FTPTLSMode::implicit;
  auto config = vault_core::RemoteConfigCodec::decode<vault_core::S3Config>(configText);
  if (!config) return;
  s.s3Endpoint = config->endpoint;
  s.s3Region = config->region;
  s.s3Bucket = config->bucket;
  s.s3PathStyle = config->pathStyle;
  s.s3CredKind = config->credentialKind;
  s.s3ProfileName = config->profileName;
  s.s3AwsBookmark = config->awsFolderBookmark;
  // A bookmark whose folder is gone stays in the state and only the shown path is empty, so
  // opening the host does not lose the choice.
  if (s.s3AwsBookmark) s.s3AwsPath = resolveAwsFolderBookmark(*s.s3AwsBookmark).value_or("");
}

// Must run after fillStorage(), because s3CredKind decides how the secret is read, and after
// s.keys is filled, because the first key is the fallback.
void fillLogin(HostEditorState& s, const IdentityRecord& identity,
               const std::vector<HostRecord>& hosts) {
  const auto users = std::count_if(
      hosts.begin(), hosts.end(), [&](const HostRecord& h) { return h.identityId == identity.id; });
  // The limit of 2 counts this host as one of the users: 1 is a login of its own, edited inline,
  // and 2 means another host would be changed along with it.
  const bool shared = users >= 2;
  s.authMode = shared ? AuthMode::saved : AuthMode::inline_;
  s.method = identity.authMethod;
  s.username = identity.username;
  s.password = identity.password.value_or("");
  // With a session token the one stored secret packs two values. If it cannot be decoded both
  // fields stay blank, and canSave() then holds back an inline login until they are filled.
  if (s.s3CredKind == vault_core::S3CredentialKind::sessionToken) {
    auto pair = identity.secret ? vault_core::S3SecretCodec::decode(*identity.secret) : std::nullopt;
    s.s3Secret = pair ? pair->secretKey : "";
    s.s3SessionToken = pair ? pair->sessionToken : "";
  } else {
    s.s3Secret = identity.secret.value_or("");
  }
  s.authKeyID = identity.keyId ? identity.keyId : firstKeyID(s.keys);
  // Set only when no other host uses the identity; unset, it tells that the login is not this
  // host's own.
  s.hostOwnedIdentityID = shared ? std::nullopt : std::optional<std::string>(identity.id);
  s.authCreatedAt = identity.createdAt;
}

// Gives null both for no id and for an unknown one. The pointer leads into the given vector and
// holds only while that is unchanged.
const IdentityRecord* findIdentity(const std::vector<IdentityRecord>& identities,
                                   const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto it = std::find_if(identities.begin(), identities.end(),
                         [&](const IdentityRecord& i) { return i.id == *id; });
  return it == identities.end() ? nullptr : &*it;
}

}  // namespace

HostEditorState initialState(const EditorInputs& in) {
  HostEditorState s;
  if (!in.existing) {
    // The id exists before the first save, so that rules added in the form can already name their
    // host.
    s.recordID = base::newUuidText();
    s.port = "22";
    if (in.preferredVaultID) {
      s.vaultID = *in.preferredVaultID;
    } else if (!in.vaults.empty()) {
      s.vaultID = in.vaults.front().id;
    }
  } else {
    const HostRecord& h = *in.existing;
    s.recordID = h.id;
    s.label = h.label;
    s.connType = h.connType;
    s.address = h.address;
    s.port = std::to_string(h.port);
    s.vaultID = h.vaultId;
    s.identityID = h.identityId;
    s.jumpHostID = h.jumpHostId;
    s.initialCommands = h.initialCommands;
  }
  s.identities = in.identities;
  s.keys = in.keys;
  fillStorage(s, in.existing ? in.existing->config : "{}");
  const auto kindDefault = defaultPort(s.connType, s.ftpsImplicit);
  // A stored port equal to the kind's default counts as not typed and follows a later change of
  // kind: SSH on 22 turned into Telnet becomes 23, while SSH on 2222 keeps 2222. This comes after
  // fillStorage(), since implicit TLS moves the FTPS default from 21 to 990.
  s.portTyped = in.existing && !(kindDefault && s.port == std::to_string(*kindDefault));

  const IdentityRecord* identity =
      in.existing ? findIdentity(s.identities, in.existing->identityId) : nullptr;
  if (identity != nullptr) {
    fillLogin(s, *identity, in.hosts);
  } else {
    // No identity was found. A new host or an FTP one starts with a password, while another stored
    // host, S3 aside, opens as "ask each time", which claims no credentials that are not there.
    if (s.connType == vault_core::ConnType::s3) {
      s.method = vault_core::AuthMethod::s3Key;
    } else if (!in.existing || isFTP(s)) {
      s.method = vault_core::AuthMethod::password;
    } else {
      s.method = vault_core::AuthMethod::prompt;
    }
    s.authKeyID = firstKeyID(s.keys);
  }
  return s;
}

bool isLocalShell(const HostEditorState& s) { return s.connType == vault_core::ConnType::localshell; }
bool isFTP(const HostEditorState& s) {
  return s.connType == vault_core::ConnType::ftp || s.connType == vault_core::ConnType::ftps;
}
bool isS3(const HostEditorState& s) { return s.connType == vault_core::ConnType::s3; }
bool usesLogin(const HostEditorState& s) {
  return s.connType == vault_core::ConnType::ssh || isFTP(s) || isS3(s);
}
bool showsAddress(const HostEditorState& s) { return !isLocalShell(s) && !isS3(s); }

std::optional<std::string> portProblem(const HostEditorState& s) {
  // A bad number left in the hidden port field must not block the save of a local shell or an S3
  // host.
  if (!showsAddress(s)) return std::nullopt;
  auto port = parseOptionalInt(s.port);
  if (port && (*port < 1 || *port > 65535)) return "Port must be between 1 and 65535.";
  return std::nullopt;
}

std::int64_t effectivePort(const HostEditorState& s) {
  if (isLocalShell(s)) return 22;
  return parseOptionalInt(s.port).value_or(22);
}

// Goes from what every kind needs to what one kind needs, and the first gap decides. Whether the
// rules were read or a save is running is added by the model's saveEnabled().
bool canSave(const HostEditorState& s) {
  if (s.label.empty() || s.vaultID.empty()) return false;
  if (showsAddress(s) && s.address.empty()) return false;
  if (portProblem(s)) return false;
  if (s.authMode == AuthMode::saved) return true;
  switch (s.connType) {
    case vault_core::ConnType::ssh:
      // Password and prompt logins pass even with blank fields; only the key method needs
      // something chosen.
      return s.method != vault_core::AuthMethod::key || s.authKeyID.has_value();
    case vault_core::ConnType::ftp:
    case vault_core::ConnType::ftps:
      return !s.username.empty();
    case vault_core::ConnType::s3:
      switch (s.s3CredKind) {
        case vault_core::S3CredentialKind::staticKeys:
          return !s.username.empty() && !s.s3Secret.empty();
        case vault_core::S3CredentialKind::sessionToken:
          return !s.username.empty() && !s.s3Secret.empty() && !s.s3SessionToken.empty();
        case vault_core::S3CredentialKind::profile:
          // The bookmark counts and not the resolved path, so a host whose folder is missing at
          // the moment can still be saved.
          return s.s3AwsBookmark.has_value();
      }
      return false;
    case vault_core::ConnType::telnet:
    case vault_core::ConnType::localshell:
    case vault_core::ConnType::gdrive:
      return true;
  }
  return true;
}

// No value means the kind has no port to suggest, and onConnTypeChange() then leaves the port text
// alone.
std::optional<int> defaultPort(vault_core::ConnType kind, bool implicitTls) {
  switch (kind) {
    case vault_core::ConnType::ssh:
      return 22;
    case vault_core::ConnType::telnet:
      return 23;
    case vault_core::ConnType::ftp:
      return 21;
    case vault_core::ConnType::ftps:
      return implicitTls ? 990 : 21;
    case vault_core::ConnType::s3:
      return 443;
    case vault_core::ConnType::localshell:
    case vault_core::ConnType::gdrive:
      return std::nullopt;
  }
  return std::nullopt;
}

void onConnTypeChange(HostEditorState& s, vault_core::ConnType newKind) {
  // An untyped port follows each change: 22 becomes 443 for S3 and then 21 for FTP. An emptied
  // field is filled even if a port was typed before, and counts as untyped again.
  if (const auto newDefault = defaultPort(newKind, s.ftpsImplicit);
      newDefault && (!s.portTyped || s.port.empty())) {
    s.port = std::to_string(*newDefault);
    s.portTyped = false;
  }
  s.connType = newKind;
  // The method segments are hidden for these kinds, so a key or prompt choice brought over from
  // SSH could not be corrected by the user.
  if (newKind == vault_core::ConnType::ftp || newKind == vault_core::ConnType::ftps) s.method = vault_core::AuthMethod::password;
  if (newKind == vault_core::ConnType::s3) s.method = vault_core::AuthMethod::s3Key;
}

// A choice that is still listed stays. One that is missing falls back to the first key, or to none
// when there are no keys, and canSave() then refuses an inline SSH login by key.
void ensureKeySelection(HostEditorState& s) {
  if (s.method != vault_core::AuthMethod::key) return;
  const bool listed =
      s.authKeyID && std::any_of(s.keys.begin(), s.keys.end(),
                                 [&](const KeyRecord& k) { return k.id == *s.authKeyID; });
  if (!listed) s.authKeyID = firstKeyID(s.keys);
}

void adoptSavedKey(HostEditorState& s, const KeyRecord& key) {
  const bool listed =
      std::any_of(s.keys.begin(), s.keys.end(), [&](const KeyRecord& k) { return k.id == key.id; });
  // A reload may have brought the key in already; the check by id keeps it from being listed
  // twice.
  if (!listed) s.keys.insert(s.keys.begin(), key);
  s.authKeyID = key.id;
  s.method = vault_core::AuthMethod::key;
}

void chooseAwsFolder(HostEditorState& s, const std::string& path) {
  // The bookmark is just the bytes of the path, without a closing zero, as
  // resolveAwsFolderBookmark() reads them back.
  s.s3AwsBookmark = vault_core::Bytes(path.begin(), path.end());
  s.s3AwsPath = path;
}

std::optional<std::string> resolveAwsFolderBookmark(const vault_core::Bytes& bookmark) {
  std::string path(bookmark.begin(), bookmark.end());
  std::error_code error;
  // The form with an error code returns false for a path it cannot examine instead of throwing. A
  // relative path is refused, since it would depend on the working directory.
  if (path.empty() || path.front() != '/' || !std::filesystem::is_directory(path, error)) {
    return std::nullopt;
  }
  return path;
}

bool isJumpCandidate(const HostEditorState& s, const HostRecord& host) {
  return host.connType == vault_core::ConnType::ssh && host.id != s.recordID;
}

ForwardingRuleRecord newRule(const HostEditorState& s) {
  return corvanthel::forwarding::newRuleFor(s.recordID);
}

// Matches by id, so an edited rule keeps its place in the list and a new one goes to the end.
void upsertRule(HostEditorState& s, const ForwardingRuleRecord& rule) {
  auto it = std::find_if(s.rules.begin(), s.rules.end(),
                         [&](const ForwardingRuleRecord& r) { return r.id == rule.id; });
  if (it != s.rules.end()) {
    *it = rule;
  } else {
    s.rules.push_back(rule);
  }
}

// An unknown id changes nothing. Only the form's list shrinks here; the stored rule stays until
// the host is saved.
void deleteRule(HostEditorState& s, const std::string& ruleID) {
  std::erase_if(s.rules, [&](const ForwardingRuleRecord& r) { return r.id == ruleID; });
}

}  // namespace corvanthel::host_editor

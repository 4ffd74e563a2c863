#pragma once
// What the host sheet holds while a host is created or edited: the form's values, filled
// from a stored host (or from defaults for a new one), and the plain rules over them -
// which rows show, whether the form may be saved, what a change of kind does to the login,
// and the edits of the login, jump-host and tunnel sections. No Qt, no database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel/forwarding/ForwardingRuleText.h"
#include "vault-core/RemoteConfig.h"
#include "base/DecimalText.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::host_editor {

enum class AuthMode { inline_, saved };

// What the sheet is opened with; the lists are the caller's current copies.
struct EditorInputs {
  std::vector<vault_store::VaultRecord> vaults;
  std::vector<vault_store::HostRecord> hosts;
  std::vector<vault_store::IdentityRecord> identities;
  std::vector<vault_store::KeyRecord> keys;
  std::optional<vault_store::HostRecord> existing;
  std::optional<std::string> preferredVaultID;
  std::optional<std::string> preferredGroupID;
};

struct HostEditorState {
  std::string recordID;
  std::string label;
  vault_core::ConnType connType = vault_core::ConnType::ssh;
  std::string address;
  std::string port;
  std::string vaultID;
  std::optional<std::string> identityID;
  std::optional<std::string> jumpHostID;
  std::vector<vault_store::IdentityRecord> identities;
  std::vector<vault_store::KeyRecord> keys;
  std::vector<vault_store::ForwardingRuleRecord> rules;
  AuthMode authMode = AuthMode::inline_;
  vault_core::AuthMethod method = vault_core::AuthMethod::password;
  std::string username;  // for S3: the access key id
  std::string password;
  std::optional<std::string> authKeyID;
  std::optional<std::string> hostOwnedIdentityID;
  std::string authCreatedAt;
  std::string initialCommands;
  std::string s3Endpoint;
  std::string s3Region = "us-east-1";
  std::string s3Bucket;
  bool s3PathStyle = true;
  std::string s3Secret;
  vault_core::S3CredentialKind s3CredKind = vault_core::S3CredentialKind::staticKeys;
  std::string s3SessionToken;
  std::string s3ProfileName;
  std::optional<vault_core::Bytes> s3AwsBookmark;  // the folder's absolute path as bytes
  std::string s3AwsPath;
  // An FTPS host stored with implicit TLS (its port's default is 990).
  bool ftpsImplicit = false;
  // The port is one the user gave (typed, or stored other than its kind's default), not a
  // default that follows the kind.
  bool portTyped = false;
};

// The state of a freshly opened sheet.
HostEditorState initialState(const EditorInputs& inputs);

// Decimal text with an optional sign to a 64-bit integer; nothing for anything else.
using base::parseOptionalInt;

bool isLocalShell(const HostEditorState& s);
bool isFTP(const HostEditorState& s);
bool isS3(const HostEditorState& s);
bool usesLogin(const HostEditorState& s);
// The kinds whose form shows the address and port row.
bool showsAddress(const HostEditorState& s);

// Why the port text cannot be used (a whole number outside 1 to 65535), or nothing.
std::optional<std::string> portProblem(const HostEditorState& s);
// The port a save or a test uses: the parsed text, or 22 when it does not parse.
std::int64_t effectivePort(const HostEditorState& s);
bool canSave(const HostEditorState& s);

// The port a kind is reached on unless told otherwise: 22 for SSH, 23 for Telnet, 21 for
// FTP and explicit FTPS, 990 for implicit FTPS, 443 for S3; none for the kinds without one.
std::optional<int> defaultPort(vault_core::ConnType kind, bool implicitTls);
// The login follows the kind, and so does the port unless the user gave one (an emptied
// field takes the default again).
void onConnTypeChange(HostEditorState& s, vault_core::ConnType newKind);
void ensureKeySelection(HostEditorState& s);
// A key made or imported from the login section: listed first and chosen.
void adoptSavedKey(HostEditorState& s, const vault_store::KeyRecord& key);

// The folder of the shared credentials files, kept as its path.
void chooseAwsFolder(HostEditorState& s, const std::string& path);
// The stored folder's path when it is still a folder; nothing otherwise.
std::optional<std::string> resolveAwsFolderBookmark(const vault_core::Bytes& bookmark);

bool isJumpCandidate(const HostEditorState& s, const vault_store::HostRecord& host);
vault_store::ForwardingRuleRecord newRule(const HostEditorState& s);
void upsertRule(HostEditorState& s, const vault_store::ForwardingRuleRecord& rule);
void deleteRule(HostEditorState& s, const std::string& ruleID);
using corvanthel::forwarding::ruleSummary;

}  // namespace corvanthel::host_editor

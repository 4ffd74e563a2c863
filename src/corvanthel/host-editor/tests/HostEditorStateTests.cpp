// The sheet's state without a database: how it opens, what enables Save, what a change
// of kind does, the port text, the test request and the tunnel list edits.
#include <gtest/gtest.h>

#include <functional>

#include "corvanthel/host-editor/HostEditorState.h"
#include "corvanthel/host-editor/HostTest.h"
#include "vault-core/S3SecretCodec.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::host_editor;
using vaulttest::hostRecord;
using vaulttest::identityRecord;
using vaulttest::keyRecord;
using vaulttest::vaultRecord;

// Leaves the existing host and the preferred vault unset, so initialState opens a new host. Two
// vaults are listed so a test can tell a default (the first, V1) from a preference (V2).
EditorInputs newHostInputs() {
  EditorInputs in;
  in.vaults = {vaultRecord("V1"), vaultRecord("V2")};
  return in;
}

// A valid new SSH host with an inline password login.
HostEditorState validSSH() {
  // The defaults already supply port "22", vault V1 and an inline password login, so a label and
  // an address are all that canSave still needs. User name and password stay empty, which an SSH
  // host may have.
  auto s = initialState(newHostInputs());
  s.label = "web";
  s.address = "10.0.0.1";
  return s;
}

TEST(HostEditorOpening, NewHostStartsWithTheDefaults) {
  auto s = initialState(newHostInputs());
  // The id is made when the sheet opens, before anything is saved, so that new tunnel rules can
  // already point at it. It has the 36 characters of a UUID's text form, with its hex letters in
  // upper case.
  EXPECT_EQ(s.recordID.size(), 36u);
  EXPECT_EQ(s.recordID.find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(s.connType, ConnType::ssh);
  EXPECT_EQ(s.port, "22");
  EXPECT_EQ(s.vaultID, "V1");
  EXPECT_EQ(s.method, AuthMethod::password);
  EXPECT_EQ(s.authMode, AuthMode::inline_);
  // "{}" decodes, so the S3 settings are those of an empty configuration.
  EXPECT_EQ(s.s3Region, "");
  EXPECT_FALSE(s.s3PathStyle);

  // A preferred vault wins over the first one listed. With no vaults at all the id is empty, which
  // the save rule then refuses.
  auto preferred = newHostInputs();
  preferred.preferredVaultID = "V2";
  EXPECT_EQ(initialState(preferred).vaultID, "V2");
  EXPECT_EQ(initialState(EditorInputs{}).vaultID, "");
}

TEST(HostEditorOpening, StoredHostLoginIsHostOwnedUnlessShared) {
  auto host = hostRecord("H1", "V1");
  host.identityId = "I1";
  auto other = hostRecord("H2", "V1");
  auto identity = identityRecord("I1", "K1");
  identity.createdAt = "2025-01-01T00:00:00.000Z";

  // H1 appears both in the host list and as the host being edited. Its own entry must not count as
  // a second user of I1, or no stored login could be edited in place.
  EditorInputs in{{vaultRecord("V1")}, {host, other}, {identity}, {keyRecord("K1")}, host, {}, {}};
  auto owned = initialState(in);
  EXPECT_EQ(owned.authMode, AuthMode::inline_);
  EXPECT_EQ(owned.hostOwnedIdentityID, "I1");
  EXPECT_EQ(owned.authCreatedAt, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(owned.method, AuthMethod::key);
  EXPECT_EQ(owned.authKeyID, "K1");

  // Now H2 points at I1 too. The login opens as a saved one and hostOwnedIdentityID stays empty,
  // so that typing in H1's sheet can't rewrite a login that H2 also uses.
  other.identityId = "I1";
  in.hosts = {host, other};
  auto shared = initialState(in);
  EXPECT_EQ(shared.authMode, AuthMode::saved);
  EXPECT_EQ(shared.identityID, "I1");
  EXPECT_FALSE(shared.hostOwnedIdentityID);
}

// None of these hosts has an identityId, so the method comes from the kind alone. For SSH a
// missing login means "ask each time", because saving that choice writes no login record.
TEST(HostEditorOpening, HostWithoutLoginGetsTheMethodOfItsKind) {
  struct Case {
    const char* name;
    ConnType kind;
    AuthMethod expected;
  } cases[] = {{"ssh", ConnType::ssh, AuthMethod::prompt},
               {"ftp", ConnType::ftp, AuthMethod::password},
               {"ftps", ConnType::ftps, AuthMethod::password},
               {"s3", ConnType::s3, AuthMethod::s3Key}};
  for (const auto& c : cases) {
    auto host = hostRecord("H1", "V1");
    host.connType = c.kind;
    EditorInputs in{{vaultRecord("V1")}, {host}, {}, {keyRecord("K1")}, host, {}, {}};
    auto s = initialState(in);
    EXPECT_EQ(s.method, c.expected) << c.name;
    // The first listed key is preselected although none of these methods uses a key, so a later
    // switch to the key method already has one.
    EXPECT_EQ(s.authKeyID, "K1") << c.name;
  }
}

TEST(HostEditorOpening, SessionTokenSecretIsSplitIntoItsTwoFields) {
  auto host = hostRecord("H1", "V1");
  host.connType = ConnType::s3;
  host.identityId = "I1";
  auto identity = identityRecord("I1");
  identity.authMethod = AuthMethod::s3Key;
  identity.username = "AKIAEXAMPLE";
  // The secret key and the token share the one secret column as a single encoded string. The
  // credential kind in the host's config, not the look of the string, decides whether the form
  // splits it.
  identity.secret = corvanthel::vault_core::S3SecretCodec::encode("sk", "tok");
  host.config = corvanthel::vault_core::RemoteConfigCodec::encode(
      S3Config{"", "eu-west-1", "b", true, S3CredentialKind::sessionToken, std::nullopt, ""});
  EditorInputs in{{vaultRecord("V1")}, {host}, {identity}, {}, host, {}, {}};
  auto s = initialState(in);
  EXPECT_EQ(s.s3Secret, "sk");
  EXPECT_EQ(s.s3SessionToken, "tok");
  EXPECT_EQ(s.s3Region, "eu-west-1");

  // The same identity, still holding the encoded pair, is now read under static keys. The form
  // must show that text undecoded, because under this kind the whole string is the secret.
  host.config = corvanthel::vault_core::RemoteConfigCodec::encode(
      S3Config{"", "", "", false, S3CredentialKind::staticKeys, std::nullopt, ""});
  // The inputs hold their own copy of the host, so the new config has to be assigned again. The
  // copy in the host list keeps the old config, which doesn't matter here: the form is filled from
  // the existing host.
  in.existing = host;
  EXPECT_EQ(initialState(in).s3Secret, *identity.secret);  // shown unchanged
}

TEST(HostEditorOpening, StoredFolderPathResolvesOnlyWhileItIsAFolder) {
  testsupport::TempDir dir;
  auto s = initialState(newHostInputs());
  // The bookmark is just the bytes of the path, so the checks below can build one by hand.
  // Resolving looks at the disk again: a path below the live directory that was not created gives
  // nothing.
  chooseAwsFolder(s, dir.path().string());
  ASSERT_TRUE(s.s3AwsBookmark);
  EXPECT_EQ(resolveAwsFolderBookmark(*s.s3AwsBookmark), dir.path().string());
  const std::string gone = (dir.path() / "gone").string();
  EXPECT_FALSE(resolveAwsFolderBookmark(Bytes(gone.begin(), gone.end())));
  EXPECT_FALSE(resolveAwsFolderBookmark(Bytes{'r', 'e', 'l'}));
}

// Each rule of the save button as one row: a change to the valid form and the answer.
TEST(HostEditorSaveRule, EachRuleDecidesAlone) {
  // Rows set connType directly and not through onConnTypeChange, so the method and the port keep
  // their SSH values unless a row changes them. The S3 rows that leave the method at password show
  // that the S3 rules go by kind and credential kind.
  struct Case {
    const char* name;
    std::function<void(HostEditorState&)> change;
    bool expected;
  } cases[] = {
      {"valid ssh password", [](HostEditorState&) {}, true},
      {"ssh with empty user and password", [](HostEditorState& s) { s.username = s.password = ""; },
       true},
      {"empty label", [](HostEditorState& s) { s.label = ""; }, false},
      {"label of one space", [](HostEditorState& s) { s.label = " "; }, true},
      {"empty vault", [](HostEditorState& s) { s.vaultID = ""; }, false},
      {"empty address", [](HostEditorState& s) { s.address = ""; }, false},
      {"local shell without address",
       [](HostEditorState& s) {
         s.connType = ConnType::localshell;
         s.address = "";
       },
       true},
      {"s3 without address",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.method = AuthMethod::s3Key;
         s.address = "";
         s.username = "AK";
         s.s3Secret = "sk";
       },
       true},
      {"ssh key without a key",
       [](HostEditorState& s) {
         s.method = AuthMethod::key;
         s.authKeyID.reset();
       },
       false},
      {"ssh key with a key",
       [](HostEditorState& s) {
         s.method = AuthMethod::key;
         s.authKeyID = "K1";
       },
       true},
      {"ssh ask each time", [](HostEditorState& s) { s.method = AuthMethod::prompt; }, true},
      {"ftp without user", [](HostEditorState& s) { s.connType = ConnType::ftp; }, false},
      {"ftps with user",
       [](HostEditorState& s) {
         s.connType = ConnType::ftps;
         // FTP and FTPS need a user name, where SSH may leave it empty. The password is still
         // empty here, so the name alone is enough.
         s.username = "anonymous";
       },
       true},
      {"s3 static keys without secret",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.username = "AK";
       },
       false},
      {"s3 static keys without access key",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.s3Secret = "sk";
       },
       false},
      {"s3 session token without token",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.s3CredKind = S3CredentialKind::sessionToken;
         s.username = "AK";
         s.s3Secret = "sk";
       },
       false},
      {"s3 session token complete",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.s3CredKind = S3CredentialKind::sessionToken;
         s.username = "AK";
         s.s3Secret = "sk";
         // A session token login needs all three values: access key, secret and token. The row
         // before has the first two and is refused.
         s.s3SessionToken = "t";
       },
       true},
      {"s3 profile without folder",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.s3CredKind = S3CredentialKind::profile;
       },
       false},
      {"s3 profile with a folder that is gone, empty profile name",
       [](HostEditorState& s) {
         s.connType = ConnType::s3;
         s.s3CredKind = S3CredentialKind::profile;
         // The rule asks only whether a bookmark is set, not whether it still resolves to a
         // folder. Access key, secret and profile name are all empty here and do not block the
         // save either.
         s.s3AwsBookmark = Bytes{'/', 'x'};
       },
       true},
      {"saved mode without identity, ftp without user",
       [](HostEditorState& s) {
         s.connType = ConnType::ftp;
         // In saved mode the user name belongs to the picked login, so the FTP rule for it is not
         // applied. Save is enabled even though no identity has been picked.
         s.authMode = AuthMode::saved;
       },
       true},
      {"port text not a number", [](HostEditorState& s) { s.port = "ssh"; }, true},
      {"empty port", [](HostEditorState& s) { s.port = ""; }, true},
      {"port 65535", [](HostEditorState& s) { s.port = "65535"; }, true},
      {"port 0", [](HostEditorState& s) { s.port = "0"; }, false},
      {"port 65536", [](HostEditorState& s) { s.port = "65536"; }, false},
      {"port 70000", [](HostEditorState& s) { s.port = "70000"; }, false},
      {"negative port", [](HostEditorState& s) { s.port = "-22"; }, false},
      {"out of range port on a local shell",
       [](HostEditorState& s) {
         // A local shell has no port to reach, so the range rule is skipped for it. The typed
         // number is not kept: saving such a host writes 22.
         s.connType = ConnType::localshell;
         s.port = "70000";
       },
       true},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh valid form, so a false answer can come only from that row's
    // change. For the port, text that doesn't parse ("ssh", "") passes as no port given, while a
    // number that parses must lie in 1 to 65535.
    auto s = validSSH();
    c.change(s);
    EXPECT_EQ(canSave(s), c.expected) << c.name;
  }
  auto s = validSSH();
  s.port = "70000";
  EXPECT_EQ(portProblem(s), "Port must be between 1 and 65535.");
}

TEST(HostEditorKindChange, ForcesOnlyTheMethodsOfFTPAndS3) {
  auto s = validSSH();
  s.method = AuthMethod::key;
  s.port = "2222";
  s.portTyped = true;
  onConnTypeChange(s, ConnType::ftp);
  EXPECT_EQ(s.method, AuthMethod::password);
  onConnTypeChange(s, ConnType::s3);
  EXPECT_EQ(s.method, AuthMethod::s3Key);
  // Going back to SSH forces no method, so s3Key is left over from the step before. makeTestInput
  // has to cope with that state and refuses to build a request from it.
  onConnTypeChange(s, ConnType::ssh);
  EXPECT_EQ(s.method, AuthMethod::s3Key);
  onConnTypeChange(s, ConnType::telnet);
  EXPECT_EQ(s.port, "2222") << "a port the user typed stays";
  EXPECT_EQ(s.connType, ConnType::telnet);
}

// While the port is its kind's default (or empty) it follows the kind; once typed it stays.
TEST(HostEditorKindChange, ThePortFollowsTheKindUntilTyped) {
  auto s = validSSH();
  s.port = "22";
  // Each step starts from the port the step before left behind. So a port set by following must
  // not count as typed: "21" from FTP stays for FTPS and then becomes "443" for S3.
  const std::pair<ConnType, const char*> steps[] = {
      {ConnType::ftp, "21"},    {ConnType::ftps, "21"}, {ConnType::s3, "443"},
      {ConnType::telnet, "23"}, {ConnType::ssh, "22"},  {ConnType::localshell, "22"},
      {ConnType::telnet, "23"}};
  for (const auto& [kind, port] : steps) {
    onConnTypeChange(s, kind);
    EXPECT_EQ(s.port, port) << text(kind);
  }
  // An empty field overrides the typed flag: there is no typed number to protect, so the new
  // kind's default fills it.
  s.port = "";
  s.portTyped = true;
  onConnTypeChange(s, ConnType::ftp);
  EXPECT_EQ(s.port, "21") << "an emptied port takes the default";
  s.port = "2121";
  s.portTyped = true;
  onConnTypeChange(s, ConnType::ssh);
  EXPECT_EQ(s.port, "2121");

  // An FTPS host stored with implicit TLS is reached on 990.
  s.ftpsImplicit = true;
  s.port = "22";
  s.portTyped = false;
  onConnTypeChange(s, ConnType::ftps);
  EXPECT_EQ(s.port, "990");
  // 990 has to be recognised as the default of implicit FTPS. If it were compared with 21 it would
  // look like a port of the user's own and would stay on the SSH host.
  onConnTypeChange(s, ConnType::ssh);
  EXPECT_EQ(s.port, "22");

  // A stored host: its kind's default port follows a change of kind, another port stays.
  auto host = hostRecord("H1", "V1");
  host.connType = ConnType::ssh;
  host.port = 22;
  EditorInputs in{{vaultRecord("V1")}, {host}, {}, {}, host, {}, {}};
  // A stored host carries no record of whether its port was typed, so the sheet judges by the
  // value: 22 is SSH's default and follows to 21, while 2222 is not and stays.
  auto stored = initialState(in);
  onConnTypeChange(stored, ConnType::ftp);
  EXPECT_EQ(stored.port, "21");
  in.existing->port = 2222;
  stored = initialState(in);
  onConnTypeChange(stored, ConnType::ftp);
  EXPECT_EQ(stored.port, "2222");
}

TEST(HostEditorKeys, SelectionFollowsTheListedKeys) {
  auto s = validSSH();
  s.keys = {keyRecord("K1"), keyRecord("K2")};
  // An id that is not in the key list, such as that of a deleted key, is replaced by the first
  // listed key. A listed one is left alone, even when it is not the first.
  s.authKeyID = "gone";
  s.method = AuthMethod::key;
  ensureKeySelection(s);
  EXPECT_EQ(s.authKeyID, "K1");
  s.authKeyID = "K2";
  ensureKeySelection(s);
  EXPECT_EQ(s.authKeyID, "K2");

  adoptSavedKey(s, keyRecord("K3"));
  EXPECT_EQ(s.keys.front().id, "K3");
  EXPECT_EQ(s.authKeyID, "K3");
  // Adopting the same key again must not list it twice: K1 and K2 plus K3 make three, however
  // often K3 is saved.
  adoptSavedKey(s, keyRecord("K3"));
  EXPECT_EQ(s.keys.size(), 3u);

  // With no keys left the selection is cleared instead of keeping a stale id, so the save rule can
  // refuse the key method.
  s.keys.clear();
  ensureKeySelection(s);
  EXPECT_FALSE(s.authKeyID);
}

TEST(HostEditorPortText, ParsesWholeSignedNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {{"22", 22},
               {"+22", 22},
               {"-22", -22},
               {"007", 7},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt},
               {" 22", std::nullopt},
               {"22 ", std::nullopt},
               {"2 2", std::nullopt},
               {"22a", std::nullopt},
               {"+-1", std::nullopt},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"9223372036854775808", std::nullopt},
               {"-9223372036854775809", std::nullopt},
               {"\xd9\xa1", std::nullopt}};  // an Arabic-Indic digit is not ASCII
  // Numbers too large for 64 bits give nothing instead of wrapping round. The smallest value has a
  // magnitude one above INT64_MAX, so it can't be read as a positive number and negated
  // afterwards. The port range is not judged here but in the save rule.
  for (const auto& c : cases)
    EXPECT_EQ(parseOptionalInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HostEditorTestRequest, BuiltOnlyForATestableSSHLogin) {
  // A login that asks each time has no password to test with, whether it is typed in the sheet or
  // picked from the saved ones. These two records let the saved rows show both answers.
  auto prompt = identityRecord("IP");
  prompt.authMethod = AuthMethod::prompt;
  auto password = identityRecord("IW");
  password.authMethod = AuthMethod::password;
  struct Case {
    const char* name;
    std::function<void(HostEditorState&)> change;
    bool built;
  } cases[] = {
      {"inline password", [](HostEditorState&) {}, true},
      {"inline empty password", [](HostEditorState& s) { s.password = ""; }, true},
      {"empty address", [](HostEditorState& s) { s.address = ""; }, false},
      {"telnet", [](HostEditorState& s) { s.connType = ConnType::telnet; }, false},
      {"key without key",
       [](HostEditorState& s) {
         s.method = AuthMethod::key;
         s.authKeyID.reset();
       },
       false},
      {"key with key",
       [](HostEditorState& s) {
         s.method = AuthMethod::key;
         s.authKeyID = "K";
       },
       true},
      {"ask each time", [](HostEditorState& s) { s.method = AuthMethod::prompt; }, false},
      {"left-over s3 method", [](HostEditorState& s) { s.method = AuthMethod::s3Key; }, false},
      {"saved, none picked", [](HostEditorState& s) { s.authMode = AuthMode::saved; }, false},
      {"saved, not listed",
       [](HostEditorState& s) {
         // Here the picked login must be found in the listed identities. This is stricter than
         // Save, which accepts saved mode even without a pick.
         s.authMode = AuthMode::saved;
         s.identityID = "gone";
       },
       false},
      {"saved, asks each time",
       [&](HostEditorState& s) {
         s.authMode = AuthMode::saved;
         s.identities = {prompt};
         s.identityID = "IP";
       },
       false},
      {"saved password",
       [&](HostEditorState& s) {
         s.authMode = AuthMode::saved;
         s.identities = {password};
         s.identityID = "IW";
       },
       true},
      {"out of range port", [](HostEditorState& s) { s.port = "99999"; }, false},
  };
  for (const auto& c : cases) {
    auto s = validSSH();
    s.username = "u";
    s.password = "p";
    c.change(s);
    EXPECT_EQ(makeTestInput(s).has_value(), c.built) << c.name;
  }
  auto s = validSSH();
  // Text that is not a number falls back to SSH's port 22, unlike the out-of-range "99999" above,
  // which stops the request. The jump host id is passed on as it stands, though no host "J" is
  // listed in the form.
  s.port = "not a port";
  s.jumpHostID = "J";
  auto input = makeTestInput(s);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->port, 22);
  EXPECT_EQ(input->jumpHostID, "J");
}

TEST(HostEditorTunnels, RulesAndJumpCandidates) {
  auto s = validSSH();
  // newRule only builds a rule bound to this host; upsertRule puts it in the list. Until it is
  // filled in, the summary shows "?" for the empty destination and 0 for both ports.
  auto rule = newRule(s);
  EXPECT_EQ(rule.hostId, s.recordID);
  EXPECT_EQ(rule.bindAddr, "127.0.0.1");
  EXPECT_FALSE(rule.enabled);
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:0 \u2192 ?:0");
  upsertRule(s, rule);
  rule.bindPort = 8080;
  rule.destAddr = "db";
  rule.destPort = 5432;
  // Rules are matched by id, so the second call replaces the first entry and the list stays at
  // one.
  upsertRule(s, rule);
  ASSERT_EQ(s.rules.size(), 1u);
  EXPECT_EQ(ruleSummary(s.rules[0]), "127.0.0.1:8080 \u2192 db:5432");
  // A dynamic rule has no fixed destination, so the summary drops "db:5432". This changes the
  // local copy only; the deletion below still works because it goes by id.
  rule.type = ForwardingType::dynamic;
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:8080 (SOCKS)");
  deleteRule(s, rule.id);
  EXPECT_TRUE(s.rules.empty());

  // A host can't be reached through itself, and a jump host must be an SSH host. It may sit in
  // another vault: J is in V2 while the sheet is set to V1.
  auto self = hostRecord(s.recordID, "V1");
  auto telnet = hostRecord("T", "V1");
  telnet.connType = ConnType::telnet;
  EXPECT_FALSE(isJumpCandidate(s, self));
  EXPECT_FALSE(isJumpCandidate(s, telnet));
  EXPECT_TRUE(isJumpCandidate(s, hostRecord("J", "V2")));
}

}  // namespace

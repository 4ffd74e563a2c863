// The connection test against the sshd test server: the success text, the engine's
// failure texts, and the refusals that come before any connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "corvanthel/host-editor/HostConnectionTest.h"
#include "ssh-engine/SSHEngineError.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::host_editor;
using corvanthel::ssh_engine::SSHEngineError;
using corvanthel::ssh_engine::SSHEngineErrorKind;

constexpr auto kOk = HostTestResult::Kind::ok;
constexpr auto kFailure = HostTestResult::Kind::failure;

// Takes the fixture's key record and swaps in the given PEM, so the tests choose the id that
// KeyTestAuth looks up and the key material apart from each other.
corvanthel::vault_store::KeyRecord storedKey(const std::string& id, std::string pem) {
  auto key = vaulttest::keyRecord(id);
  key.privatePem = std::move(pem);
  return key;
}

// A loopback port with nothing listening on it.
int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so sin_port stays 0 and bind() lets the kernel choose a free port;
  // getsockname() then reads back which one. The socket is closed without listen(), so a
  // connection to that port is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The kernel fills in the port in network byte order, while HostTestInput takes a plain int.
  return ntohs(a.sin_port);
}

// Runs testHostConnection against the live sshd test server. Each test starts with the two keys
// from SetUp() and with no hosts or identities; a test that needs those assigns hosts_ and
// identities_ before calling run(), which reads them at that moment.
class HostConnectionTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = testsupport::peerValue("sshd", "user");
    port_ = testsupport::peerPort("sshd");
    keys_ = {storedKey("GOOD",
                       corvanthel::ssh_engine::testing::readFile(testsupport::peerDir("sshd") / "client_key"))};
    const auto path = (dir_.path() / "stranger").string();
    // The empty passphrase and the redirected stdin keep ssh-keygen from waiting for an answer
    // nobody would give.
    ASSERT_EQ(
        testsupport::runCommand("ssh-keygen -q -t ed25519 -N '' -C x -f '" + path + "' </dev/null")
            .status,
        0);
    // A well-formed key made just now, which the server has never been told about: it loads like
    // GOOD but is turned down at login.
    keys_.push_back(storedKey("STRANGER", corvanthel::ssh_engine::testing::readFile(path)));
  }

  // Builds the input for the server on loopback. An absent port means port_, which is a member and
  // so can't be the default argument itself.
  HostTestResult run(HostTestAuth auth, bool trustHostKey = true, std::optional<int> port = {},
                     std::optional<std::string> jump = {}) {
    return run(HostTestInput{"127.0.0.1", port.value_or(port_), std::move(auth), std::move(jump)},
               trustHostKey);
  }
  HostTestResult run(const HostTestInput& input, bool trustHostKey = true) {
    // Assembled on each call, so records a test has added since the last run() are seen.
    corvanthel::tabs::VaultLists lists{hosts_, identities_, keys_};
    corvanthel::tabs::RoutingServices services;
    // A new store for every run, so no host key accepted earlier carries over. With a shared one,
    // the run that passes trustHostKey = false could find the key already known and never reach
    // the prompt.
    auto store = std::make_shared<corvanthel::ssh_engine::testing::MemoryKnownHostStore>();
    // Captures by value: the shared pointer keeps the store alive for as long as the factory may
    // be called.
    services.makeVerifier = [store, trustHostKey] {
      return corvanthel::ssh_engine::HostKeyVerifier::make(
          store, std::make_shared<corvanthel::ssh_engine::testing::ScriptedPrompt>(trustHostKey));
    };
    return testHostConnection(input, lists, services);
  }

  testsupport::TempDir dir_;
  std::string user_;
  int port_ = 0;
  std::vector<corvanthel::vault_store::HostRecord> hosts_;
  std::vector<corvanthel::vault_store::IdentityRecord> identities_;
  std::vector<corvanthel::vault_store::KeyRecord> keys_;
};

TEST_F(HostConnectionTestTest, AStoredKeyThatLogsInNamesOnlyTheAddress) {
  EXPECT_EQ(run(KeyTestAuth{user_, "GOOD"}),
            (HostTestResult{kOk, "Connected to 127.0.0.1 (auth OK)"}));
}

// "Generate…" and "Import…" store a key and make it the sheet's login key; the window's
// lists were read before, so the test must log in with the sheet's own record of it.
TEST_F(HostConnectionTestTest, AKeyMadeInTheSheetIsTheKeyTheTestLogsInWith) {
  // MADE-IN-SHEET is never put in keys_, so a lookup in the lists alone would find nothing. The
  // login can succeed only if the test input carries the record that adoptSavedKey() placed in the
  // sheet.
  HostEditorState sheet = initialState(EditorInputs{});
  sheet.address = "127.0.0.1";
  sheet.port = std::to_string(port_);
  sheet.username = user_;
  const auto made = storedKey(
      "MADE-IN-SHEET",
      corvanthel::ssh_engine::testing::readFile(testsupport::peerDir("sshd") / "client_key"));
  adoptSavedKey(sheet, made);
  // Taken after the key is adopted, since the input is built from the sheet's state as it is now.
  // The result is optional and is checked before it is dereferenced.
  const auto input = makeTestInput(sheet);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(run(*input), (HostTestResult{kOk, "Connected to 127.0.0.1 (auth OK)"}));
}

TEST_F(HostConnectionTestTest, EngineFailuresComeBackAsTheirTexts) {
  // Each of the three runs spoils one thing only: the key, then the port, then the answer to the
  // host key prompt. The text that comes back can therefore be tied to that one cause.
  const auto refusedKey = run(KeyTestAuth{user_, "STRANGER"});
  EXPECT_EQ(refusedKey, (HostTestResult{kFailure, SSHEngineError::authFailed("key").message()}));
  EXPECT_EQ(
      run(KeyTestAuth{user_, "GOOD"}, true, closedPort()),
      (HostTestResult{kFailure, SSHEngineError::of(SSHEngineErrorKind::unreachable).message()}));
  EXPECT_EQ(run(KeyTestAuth{user_, "GOOD"}, false),
            (HostTestResult{kFailure,
                            SSHEngineError::of(SSHEngineErrorKind::hostKeyRejected).message()}));
}

TEST_F(HostConnectionTestTest, WrongPasswordIsRefusedByTheServer) {
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  const auto user = testsupport::peerValue("sshd", "password_user");
  const auto password = testsupport::peerValue("sshd", "password");
  // The right password goes first. It shows that this account can log in by password at all, so
  // the refusal below is down to the changed password.
  EXPECT_EQ(run(PasswordTestAuth{user, password}).kind, kOk);
  EXPECT_EQ(run(PasswordTestAuth{user, "wrong-" + password}),
            (HostTestResult{kFailure, SSHEngineError::authFailed("password").message()}));
}

TEST_F(HostConnectionTestTest, RefusalsComeBeforeAnyConnection) {
  auto prompt = vaulttest::identityRecord("PROMPT");
  prompt.authMethod = AuthMethod::prompt;
  auto s3 = vaulttest::identityRecord("S3");
  s3.authMethod = AuthMethod::s3Key;
  auto noPassword = vaulttest::identityRecord("NOPW");
  noPassword.authMethod = AuthMethod::password;
  // The second argument is the key id, and no key called GONE is in keys_.
  auto noKey = vaulttest::identityRecord("NOKEY", "GONE");
  auto good = vaulttest::identityRecord("GOODKEY", "GOOD");
  // A login that works. The two jump host cases use it so that only the jump host can be the
  // reason for their refusal.
  good.username = user_;
  identities_ = {prompt, s3, noPassword, noKey, good};
  auto jumpPrompt = vaulttest::hostRecord("JP", "V1");
  jumpPrompt.label = "bastion";
  jumpPrompt.identityId = "PROMPT";
  hosts_ = {jumpPrompt};

  // The deleted jump host's text has nothing between its quotes, as run() passes no label for the
  // host under test.
  struct Case {
    const char* name;
    HostTestAuth auth;
    std::optional<std::string> jump;
    std::string expected;
  } cases[] = {
      {"empty typed password", PasswordTestAuth{"u", ""}, {}, "Enter a password to test."},
      {"unknown key", KeyTestAuth{"u", "NOPE"}, {}, "Couldn't load the selected key."},
      {"saved login gone", SavedIdentityTestAuth{"NOPE"}, {}, "Saved login not found."},
      {"saved ask each time",
       SavedIdentityTestAuth{"PROMPT"},
       {},
       "Ask-each-time logins can't be tested."},
      {"saved s3", SavedIdentityTestAuth{"S3"}, {}, "Ask-each-time logins can't be tested."},
      {"saved without password",
       SavedIdentityTestAuth{"NOPW"},
       {},
       "That login has no stored password."},
      {"saved key missing",
       SavedIdentityTestAuth{"NOKEY"},
       {},
       "That login's key couldn't be loaded."},
      {"deleted jump host", SavedIdentityTestAuth{"GOODKEY"}, "DELETED",
       "\u201C\u201D points at a jump host that was deleted. Edit it to fix."},
      {"jump host asks each time", SavedIdentityTestAuth{"GOODKEY"}, "JP",
       "Jump host \u201C"
       "bastion\u201D can't be used: it uses ask-each-time auth, which a jump host can't use."},
  };
  for (const auto& c : cases) {
    // A closed port: a refusal that let a connection through would say "unreachable".
    EXPECT_EQ(run(c.auth, true, closedPort(), c.jump), (HostTestResult{kFailure, c.expected}))
        << c.name;
  }
  // The counterpart to the jump host cases: the same login with no jump host, on the server's real
  // port, gets through.
  EXPECT_EQ(run(SavedIdentityTestAuth{"GOODKEY"}).kind, kOk);
}

}  // namespace

// Connecting a pane to saved hosts on the test servers: each kind connects and lists,
// FTPS certificates are trusted on first use through the one bridge and kept in the
// vault, changed ones and unreadable pins fail without a question, each failure has its
// own line, and an attempt given up leaves no question, no pin and no result behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThreadPool>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "corvanthel/file-routing/FtpsTrust.h"
#include "corvanthel/file-routing/LocalSide.h"
#include "corvanthel/file-routing/PaneConnect.h"
#include "corvanthel/file-routing/PaneOpeners.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "file-transfer/FileStream.h"
#include "ftp-engine/tests/PeerSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-core/RemoteConfig.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::file_routing {
namespace {

using host_routing::HostKeyPromptBridge;
using host_routing::HostKeyRequest;
using vault_store::HostRecord;
using vault_store::IdentityRecord;

// The whole line, lead included, so that tests can compare it for equality instead of by its
// start.
constexpr const char* kUntrusted = "Connect failed: The server certificate wasn't trusted.";

// What one attempt produced, with the questions it asked.
struct Outcome {
  std::vector<std::string> lines;
  // Empty until the attempt delivers something, which keeps "no result" apart from a failure. The
  // tests that give up an attempt depend on the difference.
  std::optional<PaneConnectResult> result;
  std::vector<HostKeyRequest> questions;

  // Points into this outcome, and is null both before a result and after a failed one. Tests
  // assert it before they dereference it.
  const PaneConnection* connection() const {
    return result ? std::get_if<PaneConnection>(&*result) : nullptr;
  }
  const PaneConnectError* error() const {
    return result ? std::get_if<PaneConnectError>(&*result) : nullptr;
  }
};

// Gives each test its own vault, lock gate and prompt bridge, so pins and questions start from
// nothing. Hosts are built in memory and handed straight to connectPane; what the vault is checked
// for is the known-host table.
class PaneConnectTest : public ::testing::Test {
 protected:
  PaneConnectTest() {
    lists_.keys.push_back(vaulttest::keyRecord("KEY"));
    services_.database = vault_.db;
    services_.lockGate = gate_;
    // A pointer to the fixture's own bridge, which therefore has to outlive any worker that may
    // still ask through it.
    services_.hostKeys = &bridge_;
    // Ignores the record and returns the key the test server accepts, so the SSH tests do not
    // depend on key decryption.
    services_.loadKey = [](const vault_store::KeyRecord&) -> std::optional<ssh_engine::SSHAuth> {
      return ssh_engine::testing::keySpec().auth;
    };
  }

  // Workers use the vault and the bridge, and members are destroyed after this body. Waiting here
  // keeps a worker left from a cancelled attempt from reaching them once they are gone.
  ~PaneConnectTest() override { QThreadPool::globalInstance()->waitForDone(); }

  // Appends without looking for an identity of the same id. The opener takes the first match, so
  // adding a peer a second time has no effect beyond a duplicate with the same values.
  IdentityRecord& addIdentity(const std::string& id, vault_core::AuthMethod method, std::string username,
                              std::optional<std::string> password = std::nullopt,
                              std::optional<std::string> secret = std::nullopt) {
    IdentityRecord identity = vaulttest::identityRecord(id, "KEY");
    identity.authMethod = method;
    identity.username = std::move(username);
    identity.password = std::move(password);
    identity.secret = std::move(secret);
    lists_.identities.push_back(identity);
    return lists_.identities.back();
  }

  static HostRecord host(const std::string& id, vault_core::ConnType kind, const std::string& address,
                         std::int64_t port, const std::string& identityId,
                         std::string config = "{}") {
    HostRecord h = vaulttest::hostRecord(id, "V");
    // The label is derived from the id, so expected lines can be written out: host "a" appears as
    // "Host a".
    h.label = "Host " + id;
    h.connType = kind;
    h.address = address;
    h.port = port;
    h.identityId = identityId;
    h.config = std::move(config);
    return h;
  }

  // Adds the identity "SSH" as a side effect, which other hosts in a test can then refer to by
  // that id.
  HostRecord sshHost() {
    addIdentity("SSH", vault_core::AuthMethod::key, testsupport::peerValue("sshd", "user"));
    return host("ssh", vault_core::ConnType::ssh, "127.0.0.1", testsupport::peerPort("sshd"), "SSH");
  }

  // The name of the port value selects which listener of the server is used, and becomes part of
  // the host id. So "port" and "implicit_port" of one server give two hosts that share one login.
  HostRecord ftpHost(const std::string& peer, vault_core::ConnType kind, const std::string& portFile,
                     std::string config = "{}") {
    addIdentity(peer, vault_core::AuthMethod::password, testsupport::peerValue(peer, "user"),
                testsupport::peerValue(peer, "password"));
    return host(peer + portFile, kind, "127.0.0.1",
                std::stoi(testsupport::peerValue(peer, portFile)), peer, std::move(config));
  }

  HostRecord s3Host(const std::string& peer) {
    addIdentity(peer, vault_core::AuthMethod::s3Key, testsupport::peerValue(peer, "access_key"), std::nullopt,
                testsupport::peerValue(peer, "secret_key"));
    // Path style puts the bucket into the path, which is needed because a bucket name can't be put
    // in front of an IP address as a subdomain. The region is part of an S3 signature, so the
    // server that checks signatures gets the one it is set up with.
    vault_core::S3Config settings{"http://127.0.0.1:" + std::to_string(testsupport::peerPort(peer)),
                      peer == "s3test" ? testsupport::peerValue(peer, "region") : "us-east-1",
                      "corvanthel-data",
                      true,
                      vault_core::S3CredentialKind::staticKeys,
                      std::nullopt,
                      ""};
    return host(peer, vault_core::ConnType::s3, "127.0.0.1", testsupport::peerPort(peer), peer,
                vault_core::RemoteConfigCodec::encode(settings));
  }

  // Connects and answers every question with `trust` (none: leaves it open).
  Outcome connect(const HostRecord& h, std::optional<bool> trust = true) {
    Outcome outcome;
    auto attempt = start(h, outcome);
    // Waits by running the event loop, since the worker's questions have to be shown and answered
    // on this thread while it is blocked. The attempt is kept in a local for the whole wait
    // because destroying it gives the connection up.
    const bool done = QTest::qWaitFor(
        [&] {
          if (auto question = bridge_.pending()) {
            outcome.questions.push_back(*question);
            if (trust) bridge_.answer(question->id, *trust);
          }
          return outcome.result.has_value();
        },
        40'000);
    // An EXPECT, because gtest's ASSERT macros return without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE(done) << "no result for " << h.label;
    return outcome;
  }

  // Both callbacks write into the caller's outcome by reference, so it must be declared before the
  // attempt and outlive it.
  std::unique_ptr<PaneConnectAttempt> start(const HostRecord& h, Outcome& outcome) {
    return connectPane(
        h, lists_, services_,
        [&outcome](const std::string& line) { outcome.lines.push_back(line); },
        [&outcome](PaneConnectResult result) { outcome.result = std::move(result); });
  }

  // Looks the pin up by address, port and key type, as the certificate check does. A failed lookup
  // also gives an empty result, but marks the test as failed first.
  std::optional<vault_store::KnownHostRecord> pinOf(const HostRecord& h) {
    auto row = vault_.db->knownHosts().lookup(h.address, h.port, kFtpsCertKeyType);
    EXPECT_TRUE(row.ok());
    return row.ok() ? *row : std::nullopt;
  }

  // A failed ASSERT leaves this helper, not the test that called it, so the test goes on to close
  // its connection.
  static void expectListing(const PaneConnection& connection) {
    auto home = connection.provider->homePath();
    ASSERT_TRUE(home.ok()) << home.error().description();
    auto entries = connection.provider->list(*home);
    EXPECT_TRUE(entries.ok()) << entries.error().description();
  }

  // A fresh folder's path under the provider's home.
  static std::string joinedHome(file_transfer::FileProvider& provider, const std::string& name) {
    auto home = provider.homePath();
    EXPECT_TRUE(home.ok());
    const std::string base = home.ok() ? *home : std::string("/");
    // Avoids a double slash when home is the root: "/" gives "/name-123" and "/home/u" gives
    // "/home/u/name-123". The process id keeps test runs on the same server apart.
    return (base.ends_with('/') ? base : base + "/") + name + "-" + std::to_string(::getpid());
  }

  static void closeConnection(const PaneConnection& connection) {
    connection.session->disconnect();
  }

  vaulttest::OpenVault vault_;
  std::shared_ptr<host_routing::VaultLockGate> gate_ =
      std::make_shared<host_routing::VaultLockGate>();
  HostKeyPromptBridge bridge_;
  PaneLists lists_;
  PaneConnectServices services_;
};

// Hosts with a key or certificate to pin ask one question, and plain FTP and S3 ask none. The
// implicit TLS case asks although the same server was accepted just before, because its port
// differs.
TEST_F(PaneConnectTest, EachKindConnectsAndLists) {
  struct Case {
    const char* name;
    // A function, so that a host and its identity are made when the case runs and not while the
    // table is being filled.
    std::function<HostRecord()> host;
    std::size_t questions;
  };
  const std::string implicitTls = vault_core::RemoteConfigCodec::encode(vault_core::FTPConfig{vault_core::FTPTLSMode::implicit, true});
  const std::vector<Case> cases = {
      {"sftp", [this] { return sshHost(); }, 1},
      {"ftps explicit", [this] { return ftpHost("vsftpd", vault_core::ConnType::ftps, "port"); }, 1},
      {"ftps implicit",
       [&, this] { return ftpHost("vsftpd", vault_core::ConnType::ftps, "implicit_port", implicitTls); }, 1},
      {"ftp", [this] { return ftpHost("pureftpd", vault_core::ConnType::ftp, "port"); }, 0},
      {"s3rver", [this] { return s3Host("s3rver"); }, 0},
      {"signature-checking s3", [this] { return s3Host("s3test"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRecord h = c.host();
    Outcome outcome = connect(h);
    ASSERT_TRUE(outcome.connection()) << (outcome.error() ? outcome.error()->consoleLine : "none");
    const PaneConnection& connection = *outcome.connection();
    EXPECT_EQ(connection.label, h.label);
    EXPECT_EQ(connection.resumeHostId, h.id);
    EXPECT_EQ(connection.provider->label(), h.label);
    // Two is the least, because the first and last lines are checked separately; an SSH connection
    // may log more in between.
    ASSERT_GE(outcome.lines.size(), 2u);
    EXPECT_EQ(outcome.lines.front(), "Connecting to " + h.label + "\u2026");
    EXPECT_EQ(outcome.lines.back(), "Connected to " + h.label);
    // The number covers questions that should not have appeared as well as ones that should.
    EXPECT_EQ(outcome.questions.size(), c.questions);
    expectListing(connection);
    closeConnection(connection);
  }
}

// Two hosts on one S3 endpoint and bucket with other keys are two connections: a job
// queued on one is never rebound to the other's client after a reconnect. The origin names
// the access key id, never the secret.
TEST_F(PaneConnectTest, AnS3PaneBelongsToItsEndpointBucketAndAccessKey) {
  const HostRecord h = s3Host("s3rver");
  Outcome outcome = connect(h);
  ASSERT_TRUE(outcome.connection()) << (outcome.error() ? outcome.error()->consoleLine : "none");
  const auto settings = *vault_core::RemoteConfigCodec::decode<vault_core::S3Config>(h.config);
  const std::string accessKey = testsupport::peerValue("s3rver", "access_key");
  // Compares what the live provider reports with the origin computed from the saved settings, so
  // the opener is shown to use the same rule.
  EXPECT_EQ(outcome.connection()->provider->origin(), s3Origin(settings, accessKey));

  vault_core::S3Config other = settings;
  EXPECT_NE(s3Origin(settings, accessKey), s3Origin(other, "AKIDOTHER"));
  other.bucket = "corvanthel-keys";
  EXPECT_NE(s3Origin(settings, accessKey), s3Origin(other, accessKey));
  // Starts again from the original settings, so that the bucket changed above is back and just the
  // endpoint differs.
  other = settings;
  other.endpoint = "";
  EXPECT_EQ(s3Origin(other, "AKID"), "s3://AKID@aws/corvanthel-data");
}

TEST_F(PaneConnectTest, AnFtpsCertificateIsTrustedOnFirstUseAndKeptInTheVault) {
  const HostRecord h = ftpHost("vsftpd", vault_core::ConnType::ftps, "port");
  // The expected fingerprint is computed from the server's own certificate file, not from the
  // connection, so it would expose a wrong certificate being passed to the question.
  const auto der = ftptest::certificateDer((testsupport::peerDir("vsftpd") / "cert.pem").string());
  ASSERT_FALSE(der.empty());
  const std::string fingerprint = certificateFingerprint(der);

  Outcome first = connect(h);
  ASSERT_TRUE(first.connection());
  ASSERT_EQ(first.questions.size(), 1u);
  EXPECT_EQ(first.questions[0].hostname, "127.0.0.1");
  EXPECT_EQ(first.questions[0].port, h.port);
  EXPECT_EQ(first.questions[0].keyType, "ftps-cert");
  EXPECT_EQ(first.questions[0].fingerprint, fingerprint);
  // A first use must not be presented as a changed key, which would be a different warning to the
  // user.
  EXPECT_FALSE(first.questions[0].isChangedKey());
  auto stored = pinOf(h);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fingerprint, fingerprint);
  EXPECT_EQ(stored->port, h.port);
  EXPECT_FALSE(stored->firstSeen.empty());
  closeConnection(*first.connection());

  // The next time, and through implicit TLS on its own port, which is another pin.
  Outcome again = connect(h, false);
  ASSERT_TRUE(again.connection());
  EXPECT_TRUE(again.questions.empty());
  expectListing(*again.connection());
  closeConnection(*again.connection());
  // The same id shows that the second connection read the pin and did not write a new one. It was
  // made with a "no" ready, so a question would have ended it.
  EXPECT_EQ(pinOf(h)->id, stored->id);
}

// A copy within one FTPS pane runs its second end over a connection of its own, which the
// pane's pin admits as it admitted the pane's connection: without a question.
TEST_F(PaneConnectTest, AnFtpsPanesCopyWithinItselfOpensItsSecondConnectionUnderThePin) {
  const HostRecord h = ftpHost("vsftpd", vault_core::ConnType::ftps, "port");
  Outcome pane = connect(h);
  ASSERT_TRUE(pane.connection());
  ASSERT_EQ(pane.questions.size(), 1u);
  file_transfer::FileProvider& provider = *pane.connection()->provider;
  const std::string folder = joinedHome(provider, "self-copy");
  ASSERT_TRUE(provider.createDirectory(folder).ok());
  // 4 << 20 is 4 MiB, which the producer below hands over in four chunks of 1 MiB before it
  // reports the end.
  std::string data(4 << 20, '\0');
  // The product alone repeats after 256 bytes, so the quotient is added to shift the pattern every
  // 4093. Byte 0 is 0 and byte 4096 is 1, where the product alone would give 0 for both; a block
  // written to the wrong place therefore shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  std::size_t at = 0;
  ASSERT_TRUE(provider
                  .write(folder + "/a.bin", 0,
                         [&] {
                           if (at >= data.size()) return file_transfer::ProducedChunk::end();
                           const std::size_t n = std::min<std::size_t>(1 << 20, data.size() - at);
                           file_transfer::Bytes chunk(data.begin() + static_cast<long>(at),
                                                      data.begin() + static_cast<long>(at + n));
                           at += n;
                           return file_transfer::ProducedChunk::data(std::move(chunk));
                         },
                         file_transfer::CancellationToken())
                  .ok());

  // Both ends name the same provider, so reading and writing go on at once. An FTP control
  // connection carries one transfer at a time, which is why the second end needs a connection of
  // its own.
  const file_transfer::StreamEnds ends{&provider, folder + "/a.bin", &provider, folder + "/b.bin",
                                      0};
  file_transfer::ChunkPipe pipe;
  std::promise<file_transfer::ProviderResult<file_transfer::StreamOutcome>> result;
  auto streamed = result.get_future();
  // The copy blocks, so it gets a thread, while this one keeps running the event loop and can see
  // a question if the second connection raises one.
  std::thread copy([&] {
    result.set_value(file_transfer::streamFile(ends, pipe, file_transfer::CancellationToken(), {}));
  });
  std::vector<HostKeyRequest> asked;
  const bool ended = QTest::qWaitFor(
      [&] {
        if (auto question = bridge_.pending()) {
          asked.push_back(*question);
          // A question is refused at once so that the copy fails instead of waiting for an answer;
          // the list of questions then tells why.
          bridge_.answer(question->id, false);
        }
        return streamed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      60'000);
  if (!ended) pipe.close(file_transfer::ChunkPipe::CloseReason::aborted);  // frees a copy waiting for itself
  // Joined before the assertion below, because leaving the test with a joinable std::thread would
  // end the whole process. It follows the close of the pipe, without which a stuck copy would
  // never be joined.
  copy.join();
  ASSERT_TRUE(ended) << "the copy waits for itself";
  EXPECT_TRUE(asked.empty());
  auto outcome = streamed.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_TRUE(file_transfer::verifyCopy(ends, *outcome, data.size()).complete);
  // Reads the copy back in full, since a matching size alone would not reveal bytes out of place.
  std::string copied;
  ASSERT_TRUE(provider
                  .read(ends.destPath, 0,
                        [&](file_transfer::Bytes chunk) {
                          copied.append(chunk.begin(), chunk.end());
                          return true;
                        },
                        file_transfer::CancellationToken())
                  .ok());
  // Compares inside EXPECT_TRUE so that a mismatch prints the two sizes and not 4 MiB of binary
  // data.
  EXPECT_TRUE(copied == data) << copied.size() << " bytes of " << data.size();
  // The files go first, because an FTP server commonly refuses to remove a folder that is not
  // empty. Failures are ignored, as this is cleanup and not part of what is tested.
  for (const char* name : {"a.bin", "b.bin"})
    (void)provider.deleteEntry(file_transfer::FileEntry{name, folder + "/" + name, false, false, 0, {}, {}});
  (void)provider.deleteEntry(file_transfer::FileEntry{"", folder, true, false, 0, {}, {}});
  closeConnection(*pane.connection());
}

TEST_F(PaneConnectTest, AChangedCertificateIsRefusedWithoutAQuestion) {
  const HostRecord h = ftpHost("vsftpd", vault_core::ConnType::ftps, "port");
  auto old = vaulttest::knownHostRecord("A1B2C3D4-0000-4000-8000-000000000001", h.address, h.port,
                                        kFtpsCertKeyType);
  // Has the right length for a fingerprint but matches no certificate in use here, so the stored
  // pin reads well and simply differs.
  old.fingerprint = std::string(64, 'a');
  ASSERT_TRUE(vault_.db->knownHosts().save(old).ok());

  Outcome outcome = connect(h, true);
  ASSERT_TRUE(outcome.error());
  EXPECT_EQ(outcome.error()->kind, PaneConnectFailure::untrusted);
  EXPECT_EQ(outcome.error()->consoleLine, kUntrusted);
  EXPECT_EQ(outcome.lines.back(), kUntrusted);
  EXPECT_TRUE(outcome.questions.empty());
  // The old pin must survive the refusal. If it were replaced, the next attempt would accept the
  // changed certificate silently.
  EXPECT_EQ(pinOf(h)->fingerprint, old.fingerprint);
}

TEST_F(PaneConnectTest, APinThatCannotBeReadFailsWithTheStoresError) {
  const HostRecord h = ftpHost("vsftpd", vault_core::ConnType::ftps, "port");
  gate_->close();  // the application quitting: the vault reads nothing more
  // A yes is ready, so the failure can't come from an answer. The expected line is made of the
  // opener's own wording and the message the closed gate gives.
  Outcome outcome = connect(h, true);
  ASSERT_TRUE(outcome.error());
  EXPECT_EQ(outcome.error()->kind, PaneConnectFailure::trustStore);
  EXPECT_EQ(outcome.error()->consoleLine,
            "Connect failed: the known-host store failed: the vault is locked.");
  EXPECT_TRUE(outcome.questions.empty());
}

// Covers both routes to a refusal: the FTPS trust object and the SSH verifier report through
// different errors, yet must end in the same kind.
TEST_F(PaneConnectTest, RefusingInTheSheetFailsAndStoresNothing) {
  for (const HostRecord& h : {ftpHost("vsftpd", vault_core::ConnType::ftps, "port"), sshHost()}) {
    SCOPED_TRACE(h.label);
    Outcome outcome = connect(h, false);
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->kind, PaneConnectFailure::untrusted);
    EXPECT_EQ(outcome.questions.size(), 1u);
    EXPECT_EQ(outcome.lines.back(), outcome.error()->consoleLine);
  }
  // The first refusal left no pin, so this connection asks afresh and is refused again. Here the
  // exact FTPS line is checked, which the loop can't do for both hosts.
  EXPECT_EQ(kUntrusted, connect(ftpHost("vsftpd", vault_core::ConnType::ftps, "port"), false).lines.back());
  // Counts all rows, whatever their key type, so neither a certificate nor an SSH host key may
  // have been kept.
  EXPECT_EQ(vaulttest::queryInteger(*vault_.db, "SELECT COUNT(*) FROM known_host"), 0);
}

TEST_F(PaneConnectTest, EachFailureHasItsOwnLine) {
  struct Case {
    const char* name;
    HostRecord host;
    PaneConnectFailure kind;
    // Compared as a prefix because some lines go on with text from the server or the system.
    std::string line;         // its start
    std::string detail = {};  // a line before it that says why, if any
  };
  addIdentity("WRONG", vault_core::AuthMethod::password, testsupport::peerValue("vsftpd", "user"),
              "wrong-password");
  // An empty password, as opposed to one that is absent, to show that the two are treated alike
  // for a named user.
  addIdentity("NOPASS", vault_core::AuthMethod::password, "someone", "");
  // The capital letter and the absent password are both deliberate: this login has to pass the
  // password check so that the out-of-range port is what stops the attempt. 70000 is above the
  // highest port, 65535.
  addIdentity("ANON", vault_core::AuthMethod::password, "Anonymous", std::nullopt);
  addIdentity("ASK", vault_core::AuthMethod::prompt, "someone");
  // Called for its identity as much as for its port: several cases below name "SSH", two of them
  // where a key login does not fit or is never reached.
  const HostRecord ssh = sshHost();
  const int vsftpd = std::stoi(testsupport::peerValue("vsftpd", "port"));
  const std::vector<Case> cases = {
      {"unknown host", host("u", vault_core::ConnType::ssh, "nonexistent.invalid", 22, "SSH"),
       PaneConnectFailure::connection, "Connect failed: The server is unreachable.",
       "\u2022 TCP connect failed: Name or service not known"},
      {"refused", host("r", vault_core::ConnType::ssh, "127.0.0.1", 1, "SSH"), PaneConnectFailure::connection,
       "Connect failed: The server is unreachable.",
       "\u2022 TCP connect failed: Connection refused"},
      {"ftp refused", host("fr", vault_core::ConnType::ftp, "127.0.0.1", 1, "WRONG"),
       PaneConnectFailure::connection, "Connect failed: FTP connection error: "},
      {"wrong password", host("w", vault_core::ConnType::ftp, "127.0.0.1", vsftpd, "WRONG"),
       PaneConnectFailure::connection, "Connect failed: FTP login failed: "},
      {"no stored password", host("n", vault_core::ConnType::ftp, "127.0.0.1", vsftpd, "NOPASS"),
       PaneConnectFailure::login,
       "Connect failed: Identity \u201cLogin NOPASS\u201d has no stored password."},
      {"ask each time", host("a", vault_core::ConnType::ssh, "127.0.0.1", ssh.port, "ASK"),
       PaneConnectFailure::login,
       "Connect failed: \u201cHost a\u201d uses ask-each-time login. Assign a saved identity (key "
       "or "
       "password) to connect a remote SFTP pane."},
      {"s3 without an s3 identity", host("s", vault_core::ConnType::s3, "127.0.0.1", 1, "SSH"),
       PaneConnectFailure::login,
       "Connect failed: \u201cHost s\u201d needs an S3 access key + secret (S3 key identity)."},
      {"telnet", host("t", vault_core::ConnType::telnet, "127.0.0.1", 23, "SSH"),
       PaneConnectFailure::notBrowsable, "telnet connections can't be browsed as files."},
      {"port out of range", host("p", vault_core::ConnType::ftp, "127.0.0.1", 70000, "ANON"),
       PaneConnectFailure::route, "Connect failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = connect(c.host);
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->kind, c.kind);
    EXPECT_TRUE(outcome.error()->consoleLine.starts_with(c.line)) << outcome.error()->consoleLine;
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines.back(), outcome.error()->consoleLine);
    if (!c.detail.empty()) {
      // The result's line is kept general, while the system's reason is logged on its own; this
      // looks for it anywhere among the lines.
      EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(), c.detail),
                outcome.lines.end());
    }
    // A login the vault does not hold is refused before anything is sent.
    if (c.kind != PaneConnectFailure::connection) {
      // The failure is the sole line, so "Connecting to" was not logged and the host was turned
      // down beforehand.
      EXPECT_EQ(outcome.lines.size(), 1u);
    }
    EXPECT_TRUE(outcome.questions.empty());
  }
}

TEST_F(PaneConnectTest, AWrongSSHPasswordSaysSo) {
  // Skips the test where the SSH server can't offer password logins, since the refusal would then
  // come from the method and not from the wrong password.
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  addIdentity("PW", vault_core::AuthMethod::password, testsupport::peerValue("sshd", "password_user"), "wrong");
  Outcome outcome =
      connect(host("pw", vault_core::ConnType::ssh, "127.0.0.1", testsupport::peerPort("sshd"), "PW"));
  ASSERT_TRUE(outcome.error());
  // The vault did hold a login here and the server rejected it, so the kind is connection and not
  // login.
  EXPECT_EQ(outcome.error()->kind, PaneConnectFailure::connection);
  EXPECT_EQ(outcome.error()->consoleLine,
            "Connect failed: Authentication failed \u2014 check the username and password.");
}

TEST_F(PaneConnectTest, AnS3ProfileIsReadFromTheChosenFolder) {
  testsupport::TempDir aws;
  {
    // The stream lives in a block of its own: leaving it flushes and closes the file, so the
    // resolver reads the complete content.
    std::ofstream credentials(aws.path() / "credentials");
    credentials << "[files]\naws_access_key_id = " << testsupport::peerValue("s3rver", "access_key")
                << "\naws_secret_access_key = " << testsupport::peerValue("s3rver", "secret_key")
                << "\n";
  }
  const std::string folder = aws.path().string();
  // Starts from a working static-key host and changes the credential settings alone, so a failure
  // can come from nothing but the folder or the profile.
  auto profileHost = [&](std::optional<vault_core::Bytes> bookmark, std::string profile) {
    HostRecord h = s3Host("s3rver");
    auto settings = *vault_core::RemoteConfigCodec::decode<vault_core::S3Config>(h.config);
    settings.credentialKind = vault_core::S3CredentialKind::profile;
    settings.awsFolderBookmark = std::move(bookmark);
    settings.profileName = std::move(profile);
    h.config = vault_core::RemoteConfigCodec::encode(settings);
    return h;
  };
  // The setting is called a bookmark but holds the bytes of an absolute path, which the opener
  // turns straight back into a folder.
  const vault_core::Bytes chosen(folder.begin(), folder.end());
  Outcome connected = connect(profileHost(chosen, "files"));
  ASSERT_TRUE(connected.connection()) << connected.lines.back();
  expectListing(*connected.connection());
  closeConnection(*connected.connection());

  Outcome unchosen = connect(profileHost(std::nullopt, "files"));
  ASSERT_TRUE(unchosen.error());
  EXPECT_EQ(unchosen.error()->consoleLine,
            "Connect failed: no ~/.aws folder chosen for this S3 profile host.");
  // An empty profile name stands for "default". The credentials file has just a "files" section,
  // so resolving fails and the line shows which name was tried.
  Outcome missing = connect(profileHost(chosen, ""));
  ASSERT_TRUE(missing.error());
  EXPECT_TRUE(missing.error()->consoleLine.starts_with(
      "Connect failed: couldn\u2019t resolve AWS profile \u201cdefault\u201d: "))
      << missing.error()->consoleLine;
  // Absolute but not there, which takes the test past the check for a relative path and into the
  // one for a folder.
  const std::string gone = folder + "/gone";
  Outcome stale = connect(profileHost(vault_core::Bytes(gone.begin(), gone.end()), "files"));
  ASSERT_TRUE(stale.error());
  EXPECT_TRUE(
      stale.error()->consoleLine.starts_with("Connect failed: the saved ~/.aws access is stale"));
  // None of them got as far as connecting.
  for (const Outcome* o : {&unchosen, &missing, &stale}) EXPECT_EQ(o->lines.size(), 1u);
}

TEST_F(PaneConnectTest, GivingUpWhileAskingLeavesNothingBehind) {
  for (const HostRecord& h : {ftpHost("vsftpd", vault_core::ConnType::ftps, "port"), sshHost()}) {
    SCOPED_TRACE(h.label);
    Outcome outcome;
    auto attempt = start(h, outcome);
    // Waits for the question so that the worker is known to be blocked in the prompt when the
    // attempt is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge_.pending().has_value(); }, 20'000));
    const std::size_t lines = outcome.lines.size();
    attempt.reset();
    // The withdrawn question has to leave the bridge by itself: nobody answers it, and a worker
    // still waiting would hang the waitForDone() that follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bridge_.waiting() == 0; }, 5'000));
    QThreadPool::globalInstance()->waitForDone();
    // The worker is finished, but a callback it queued may still be on its way. Running the event
    // loop for a while lets it arrive and fail the checks below.
    QTest::qWait(200);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.lines.size(), lines);
  }
  // Leaving a question open must not count as a yes, so neither host may have a pin.
  EXPECT_EQ(vaulttest::queryInteger(*vault_.db, "SELECT COUNT(*) FROM known_host"), 0);
}

TEST_F(PaneConnectTest, GivingUpAConnectedAttemptClosesWhatItMade) {
  const HostRecord h = ftpHost("pureftpd", vault_core::ConnType::ftp, "port");
  Outcome outcome;
  auto attempt = start(h, outcome);
  // The event loop has not run since the start, so no result can have been handed over, however
  // far the worker has got. Cancelling must therefore suppress it at whatever point the connection
  // has reached.
  attempt->cancel();
  // Finished at once for the caller, even if the worker is still closing its connection; the wait
  // on the thread pool covers that part.
  EXPECT_TRUE(attempt->isFinished());
  QThreadPool::globalInstance()->waitForDone();
  QTest::qWait(200);
  EXPECT_FALSE(outcome.result);
  // The attempt can go after it was cancelled.
  attempt.reset();
  // Gives a late callback the chance to run after the attempt is gone, which would touch freed
  // state if one were still tied to it.
  QTest::qWait(50);
}

TEST(LocalSide, StartsAtTheHomeFolderAndMayLeaveIt) {
  const LocalStart start = startingLocalFolder();
  // Compared as paths and not as text, so a doubled separator does not matter.
  EXPECT_EQ(std::filesystem::path(start.root),
            std::filesystem::path(QDir::homePath().toStdString()));
  // Home is where browsing starts, not a limit: the user may go to its parent folders.
  EXPECT_FALSE(start.confined);
  auto provider = openLocalSide();
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->root(), start.root);
}

TEST(PaneFailureText, NamesTheHost) {
  HostRecord h = vaulttest::hostRecord("H", "V");
  h.label = "db-1";
  // This text has a straight apostrophe, unlike some of the openers' lines, so a comparison has to
  // use the same character.
  EXPECT_EQ(paneFailureText(h), "Couldn't connect to db-1.");
}

}  // namespace
}  // namespace corvanthel::file_routing

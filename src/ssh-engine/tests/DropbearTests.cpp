// The engine against dropbear, a second SSH server implementation: logins, the host key
// the prompt is asked about, a shell and a command.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "ssh-engine/SSHKeyGenerator.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

// Runs logins, commands and an interactive shell against the server named here, whose directory,
// port and accounts come from the test support code. Each test opens its own session, so no
// connection state passes from one to the next. The login test checks key and password alike,
// while the generated key test first has to add its public line to the server's list of accepted
// keys. Shell output arrives as a stream of chunks, which the helpers below collect until an
// expected marker shows up.
const char* kPeer = "dropbear";

class Dropbear : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::peerDir(kPeer);  // skips the test where the server cannot run
  }
  // Uses the account kept for password logins, which is looked up separately from the one for
  // keys. The password is a parameter so that a wrong one can be tried against a real user.
  static ConnectionSpec passwordSpec(std::string password) {
    return {"127.0.0.1",
            testsupport::peerPort(kPeer),
            testsupport::peerValue(kPeer, "password_user"),
            PasswordAuth{std::move(password)},
            80,
            24};
  }
};

// Searches all the text gathered so far, not just the newest chunk, so a marker split between two
// chunks is still found. After ten seconds it returns what it has, and the caller's expectations
// then fail with that text in the message.
std::string readUntil(EventStream<Bytes>& out, const std::string& needle) {
  std::string seen;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = out.next(std::chrono::milliseconds(200)))
      seen.append(chunk->begin(), chunk->end());
  }
  return seen;
}

// Adds no newline: the text must bring its own for the shell to run it.
void type(SSHSession& s, const std::string& text) {
  s.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST_F(Dropbear, KeyAndPasswordLoginsSucceedAndTheHostKeyIsAskedAbout) {
  // The second field of the ssh-keygen listing is the fingerprint, still followed by a newline in
  // the captured output.
  const auto hostFingerprint = testsupport::runCommand(
      "ssh-keygen -lf '" + (testsupport::peerDir(kPeer) / "host_key.pub").string() +
      "' | cut -d' ' -f2");
  for (auto spec : {keySpec(kPeer), passwordSpec(testsupport::peerValue(kPeer, "password"))}) {
    const auto method = authMethodName(spec.auth);
    auto prompt = std::make_shared<ScriptedPrompt>(true);
    // A fresh, empty store for each login makes the host unknown again, so the prompt must be
    // asked exactly once each time.
    auto store = std::make_shared<MemoryKnownHostStore>();
    auto session = SSHSession::create(spec, HostKeyVerifier::make(store, prompt));
    auto r = session->connect();
    ASSERT_TRUE(r.ok()) << method << ": " << r.error().message();
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u) << method;
    // A SHA-256 fingerprint is 50 characters, 7 for "SHA256:" and 43 of unpadded base64, so the
    // substr drops the trailing newline.
    EXPECT_EQ(asked[0], "new 127.0.0.1 ssh-ed25519 " + hostFingerprint.output.substr(0, 50))
        << method;
    auto e = session->exec("whoami", 30);
    ASSERT_TRUE(e.ok()) << method << ": " << e.error().message();
    EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), spec.username + "\n")
        << method;
    session->disconnect();
  }
}

// Keys we generate sign as a server of another implementation expects too.
TEST_F(Dropbear, GeneratedKeysLogIn) {
  for (const auto kind : {SSHKeyGenerator::Kind::ed25519, SSHKeyGenerator::Kind::ecdsaP256}) {
    const auto key = SSHKeyGenerator::generate(kind, "generated");
    ASSERT_TRUE(key);
    SCOPED_TRACE(key->keyType());
    // One write with O_APPEND, so that tests adding keys side by side never interleave.
    const auto keys = testsupport::peerDir(kPeer) / "authorized_keys";
    const std::string line = key->publicLine + "\n";
    // There is no O_CREAT: the list must already exist, and a missing one fails the test here
    // instead of creating a file.
    const int fd = ::open(keys.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << keys;
    EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
    ::close(fd);
    // The private key goes through the importer without a passphrase, so the login also proves
    // that what the generator writes can be read back.
    const auto parsed = SSHPrivateKeyImporter::parse(key->privatePEM, std::nullopt);
    ASSERT_TRUE(parsed.ok());
    ConnectionSpec spec{"127.0.0.1", testsupport::peerPort(kPeer),
                        testsupport::peerValue(kPeer, "user"), PrivateKeyAuth{*parsed}, 80, 24};
    auto session = SSHSession::create(spec, trustingVerifier());
    auto connected = session->connect();
    ASSERT_TRUE(connected.ok()) << connected.error().message();
    auto ran = session->exec("echo logged-in", 20);
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    EXPECT_EQ(std::string(ran->stdoutBytes.begin(), ran->stdoutBytes.end()), "logged-in\n");
    session->disconnect();
  }
}

TEST_F(Dropbear, WrongPasswordIsRefused) {
  auto session = SSHSession::create(passwordSpec("not-the-password"), trustingVerifier());
  auto r = session->connect();
  ASSERT_FALSE(r.ok());
  // Compares the whole error, so a failure of another kind, such as a lost connection, does not
  // pass as a refusal.
  EXPECT_EQ(r.error(), SSHEngineError::authFailed("password"));
}

TEST_F(Dropbear, ShellEchoesAndFollowsTheWindowSize) {
  auto session = SSHSession::create(shellSpec(kPeer), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  // The terminal echoes the typed line, but that holds mark-$((6*7)) and not mark-42. The marker
  // therefore matches only once the shell has run the commands, by which time the output of the
  // earlier ones has arrived.
  type(*session, "echo $TERM; stty size; echo mark-$((6*7))\n");
  auto seen = readUntil(*out, "mark-42");
  EXPECT_NE(seen.find("xterm-256color"), std::string::npos) << seen;
  EXPECT_NE(seen.find("24 80"), std::string::npos) << seen;
  // Takes columns before rows, while stty prints rows first, hence "43 132" below. It must come
  // before the next command is typed, so that the server has the new size when stty runs.
  session->resize(132, 43);
  type(*session, "stty size; echo done-$((1+1))\n");
  seen = readUntil(*out, "done-2");
  EXPECT_NE(seen.find("43 132"), std::string::npos) << seen;
  type(*session, "exit\n");
  // Leaving the shell must end the output stream. The loop keeps taking whatever is still queued
  // until then, for ten seconds at most.
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!out->ended() && steady_clock::now() < deadline) out->next(std::chrono::milliseconds(100));
  EXPECT_TRUE(out->ended());
  session->disconnect();
}

TEST_F(Dropbear, ExecReturnsBothStreamsAndTheExitStatus) {
  auto session = SSHSession::create(keySpec(kPeer), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  // Writes to both streams and exits with a nonzero status, so swapped or merged streams and a
  // status stuck at zero would each show. A nonzero status is still a successful exec: r.ok() only
  // says that the command ran.
  auto r = session->exec("echo out; echo err >&2; exit 3", 30);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(std::string(r->stdoutBytes.begin(), r->stdoutBytes.end()), "out\n");
  EXPECT_EQ(std::string(r->stderrBytes.begin(), r->stderrBytes.end()), "err\n");
  EXPECT_EQ(r->exitStatus, 3);
  // Several commands on one connection, one channel each.
  for (int i = 0; i < 3; ++i) {
    auto e = session->exec("echo " + std::to_string(i), 30);
    ASSERT_TRUE(e.ok()) << i;
    EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), std::to_string(i) + "\n");
    EXPECT_EQ(e->exitStatus, 0);
  }
  session->disconnect();
}

}  // namespace
}  // namespace corvanthel::ssh_engine

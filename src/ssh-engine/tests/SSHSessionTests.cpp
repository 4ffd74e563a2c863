#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "ssh-engine/SessionLoop.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

std::string userOf(const std::string& peer = "sshd") { return testsupport::peerValue(peer, "user"); }

// The password login account exists only when the test server ran as root; otherwise
// the test is skipped.
ConnectionSpec passwordSpec(std::string password) {
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  return {"127.0.0.1", testsupport::peerPort("sshd"), testsupport::peerValue("sshd", "password_user"),
          PasswordAuth{std::move(password)}, 80, 24};
}

// Pairs the private key with the certificate read from the server's folder. It throws because the
// ASSERT macros work only in functions that return void; GoogleTest reports the exception as a
// failure of the calling test.
ConnectionSpec certificateSpec() {
  auto cert = SSHCertificate::fromOpenSSHText(readFile(testsupport::peerDir("sshd") / "cert_key-cert.pub"));
  if (!cert) throw std::runtime_error("cannot read the certificate");
  return {"127.0.0.1", testsupport::peerPort("sshd"), userOf(), CertificateAuth{peerKey("sshd", "cert_key"), *cert},
          80, 24};
}

// Reads shell output until `needle` shows up (or a few seconds pass).
std::string readUntil(EventStream<Bytes>& out, const std::string& needle) {
  std::string seen;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  // The search covers everything collected so far, so a needle split over two chunks is still
  // found. On a timeout the text seen up to then is returned, and the caller's own check fails
  // with it.
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = out.next(std::chrono::milliseconds(200))) seen.append(chunk->begin(), chunk->end());
  }
  return seen;
}

// Sends the text as raw bytes, as if from a keyboard: the shell runs a line only if the text
// carries its own newline.
void type(SSHSession& s, const std::string& text) {
  s.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(SSHSessionLogin, KeyLoginOpensTheShellAndPublishesTheStates) {
  LogLines log;
  auto session = SSHSession::create(keySpec(), trustingVerifier(), nullptr, log.callback());
  auto r = session->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();
  session->disconnect();
  auto states = drainStates(*session->states());
  // authenticating comes before verifyingHostKey because it is published when the handshake
  // starts, not when credentials are sent: even a server that never sends a byte brings the
  // session to that state. The last entry has no reason, which marks an end that was asked for.
  std::vector<SessionState> expected = {SessionState::of(SessionStateKind::connecting),
                                        SessionState::of(SessionStateKind::authenticating),
                                        SessionState::of(SessionStateKind::verifyingHostKey),
                                        SessionState::of(SessionStateKind::connected), SessionState::closed()};
  EXPECT_EQ(states, expected);
  auto lines = log.copy();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\u2022 TCP connected; starting SSH handshake");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[1].rfind("\u2022 Server host key: ssh-ed25519 SHA256:", 0), 0u) << lines[1];
  const auto fingerprint = testsupport::runCommand("ssh-keygen -lf '" +
                                                   (testsupport::peerDir("sshd") / "host_key.pub").string() +
                                                   "' | cut -d' ' -f2");
  // ssh-keygen works out the fingerprint independently of the engine. The first 50 characters are
  // "SHA256:" (7) and the unpadded base64 of a 32-byte digest (43); the cut drops the newline that
  // follows.
  EXPECT_EQ(lines[1], "\u2022 Server host key: ssh-ed25519 " + fingerprint.output.substr(0, 50));
  const auto keyFingerprint = testsupport::runCommand(
      "ssh-keygen -lf '" + (testsupport::peerDir("sshd") / "client_key.pub").string() + "' | cut -d' ' -f2");
  EXPECT_EQ(lines[2], "\u2022 Authenticating as \u201C" + userOf() + "\u201D with key " +
                          keyFingerprint.output.substr(0, 50));
}

TEST(SSHSessionLogin, PasswordAndCertificateLoginsSucceed) {
  const auto password = testsupport::peerValue("sshd", "password");
  for (auto spec : {passwordSpec(password), certificateSpec()}) {
    LogLines log;
    auto session = SSHSession::create(spec, trustingVerifier(), nullptr, log.callback());
    auto r = session->connect();
    EXPECT_TRUE(r.ok()) << r.error().message() << " " << spec.username;
    auto lines = log.copy();

    // The lines come in a fixed order: the TCP connection, the server's host key, then the login
    // method at index 2.
    ASSERT_GE(lines.size(), 3u);
    if (std::holds_alternative<PasswordAuth>(spec.auth)) {
      EXPECT_EQ(lines[2], "\u2022 Authenticating as \u201C" + spec.username + "\u201D with password");
    } else {
      EXPECT_EQ(lines[2], "\u2022 Authenticating as \u201C" + spec.username +
                              "\u201D with certificate (key \u201Ccorvanthel-cert-id\u201D)");
    }
    session->disconnect();
  }
}

TEST(SSHSessionLogin, WrongPasswordAndWrongKeyGiveTheirTexts) {
  struct Case {
    std::string name;
    ConnectionSpec spec;
    std::string method;
    std::string text;
  };
  // A fresh key that the server has never been given: ssh-keygen writes it to a temporary folder,
  // the private half comes back on standard output, and the folder is removed.
  auto otherKey = testsupport::runCommand(
      "d=$(mktemp -d) && ssh-keygen -q -t ed25519 -N '' -f $d/k && cat $d/k && rm -rf $d");
  auto wrongKey = keySpec();
  wrongKey.auth = PrivateKeyAuth{*SSHPrivateKey::fromOpenSSHText(otherKey.output)};
  std::vector<Case> cases = {
      {"password", passwordSpec("not-the-password"), "password",
       "Authentication failed \u2014 check the username and password."},
      {"key", wrongKey, "key",
       "Authentication failed. The server rejected the key \u2014 check the username and that this exact key is in "
       "the server\u2019s ~/.ssh/authorized_keys."},
  };
  // The method name is checked twice, in the typed error and in the log line, so both must use the
  // same word for a login.
  for (auto& c : cases) {
    LogLines log;
    auto session = SSHSession::create(c.spec, trustingVerifier(), nullptr, log.callback());
    auto r = session->connect();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), SSHEngineError::authFailed(c.method)) << c.name;
    EXPECT_EQ(r.error().message(), c.text) << c.name;
    auto lines = log.copy();
    ASSERT_FALSE(lines.empty());
    // Only the start of the line is compared, because the list of methods after it depends on the
    // server's configuration.
    EXPECT_EQ(lines.back().rfind("\u2022 Server rejected " + c.method + " for \u201C" + c.spec.username +
                                     "\u201D. Server still offers: ",
                                 0),
              0u)
        << lines.back();
    auto states = drainStates(*session->states());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), SessionState::closed(kReasonAuthOrChannel)) << c.name;
  }
}

TEST(SSHSessionLogin, RefusedPortIsUnreachable) {
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back. After the close, connecting to that port is refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);  // nothing listens there now
  auto spec = keySpec();
  spec.port = ntohs(a.sin_port);
  LogLines log;
  auto session = SSHSession::create(spec, trustingVerifier(), nullptr, log.callback());
  auto r = session->connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::unreachable));
  // Exactly one line: the attempt fails before the handshake, so neither the "TCP connected" line
  // nor a host key line may appear.
  ASSERT_EQ(log.copy().size(), 1u);
  EXPECT_EQ(log.copy()[0], "\u2022 TCP connect failed: Connection refused");
  auto states = drainStates(*session->states());
  EXPECT_EQ(states.back(), SessionState::closed(kReasonConnectFailed));
}

TEST(SSHSessionHostKeys, FirstUseTrustAcceptedThenRemembered) {
  auto store = std::make_shared<MemoryKnownHostStore>();
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  auto verifier = HostKeyVerifier::make(store, prompt);
  // Both rounds share one store and one verifier. The first asks and saves the key, the second
  // finds it saved, so a single question is left for two connections.
  for (int i = 0; i < 2; ++i) {
    auto session = SSHSession::create(keySpec(), verifier);
    ASSERT_TRUE(session->connect().ok());
    session->disconnect();
  }
  ASSERT_EQ(prompt->asked().size(), 1u);
  EXPECT_EQ(prompt->asked()[0].rfind("new 127.0.0.1 ssh-ed25519 SHA256:", 0), 0u);
  auto rows = store->all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].port, testsupport::peerPort("sshd"));
  // "ssh-ed25519 " takes 12 characters. The key blob is 51 bytes (4 + 11 for the type, 4 + 32 for
  // the key), which makes 68 base64 characters, and the comment at the end of the line is left
  // out.
  EXPECT_EQ(rows[0].publicKey, readFile(testsupport::peerDir("sshd") / "host_key.pub").substr(12, 68));
}

TEST(SSHSessionHostKeys, RefusedKeyIsReportedAsRejected) {
  auto store = std::make_shared<MemoryKnownHostStore>();
  // The prompt answers no, so the connection must fail and the store must stay empty: a key is
  // saved only after a yes.
  auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, std::make_shared<ScriptedPrompt>(false)));
  auto r = session->connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::hostKeyRejected));
  EXPECT_TRUE(store->all().empty());
  EXPECT_EQ(drainStates(*session->states()).back(), SessionState::closed(kReasonAuthOrChannel));
}

TEST(SSHSessionHostKeys, ChangedKeyIsAskedAsChanged) {
  auto store = std::make_shared<MemoryKnownHostStore>();
  const int port = testsupport::peerPort("sshd");
  // Same host, port and key type as the real server but another key, so the question has to be the
  // "changed" form and has to quote the old fingerprint.
  ASSERT_TRUE(store->save({"ID-1", "127.0.0.1", port, "ssh-ed25519", "SHA256:old", "AAAAold", "2026-01-01T00:00:00.000Z"}).ok());
  auto prompt = std::make_shared<ScriptedPrompt>(false);
  auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, prompt));
  auto r = session->connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::hostKeyRejected));
  ASSERT_EQ(prompt->asked().size(), 1u);
  EXPECT_NE(prompt->asked()[0].find(" was SHA256:old"), std::string::npos);
  EXPECT_EQ(prompt->asked()[0].rfind("changed ", 0), 0u);
}

TEST(SSHSessionHostKeys, KeyOfAnotherTypeIsPreferredAndAChangedTypeAskedAsChanged) {
  // Trusting only the server's ECDSA key makes negotiation ask for that type.
  auto store = std::make_shared<MemoryKnownHostStore>();
  const int port = testsupport::peerPort("sshd");
  const auto ecdsaLine = readFile(testsupport::peerDir("sshd") / "host_key_ecdsa.pub");
  // "ecdsa-sha2-nistp256 " is 20 characters long, and the base64 blob runs from there to the next
  // space, before the comment.
  const auto ecdsaB64 = ecdsaLine.substr(20, ecdsaLine.find(' ', 20) - 20);
  ASSERT_TRUE(store->save({"ID-2", "127.0.0.1", port, "ecdsa-sha2-nistp256", "SHA256:x", ecdsaB64, "t"}).ok());
  // This prompt would answer no, so a successful connection already shows that the stored key was
  // enough.
  auto prompt = std::make_shared<ScriptedPrompt>(false);
  auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, prompt));
  EXPECT_TRUE(session->connect().ok());
  EXPECT_TRUE(prompt->asked().empty());
  session->disconnect();

  // A store that knows the host only with a key of another type asks the changed-key form.
  auto other = std::make_shared<MemoryKnownHostStore>();
  // The stored type differs from that of the key the server presents, so no row can match it. The
  // host is known all the same, and calling it "new" would hide from the user that its key is
  // different.
  ASSERT_TRUE(other->save({"ID-3", "127.0.0.1", port, "ecdsa-sha2-nistp521", "SHA256:prev", "AAAA", "t"}).ok());
  auto asked = std::make_shared<ScriptedPrompt>(false);
  auto second = SSHSession::create(keySpec(), HostKeyVerifier::make(other, asked));
  EXPECT_EQ(second->connect().error(), SSHEngineError::of(SSHEngineErrorKind::hostKeyRejected));
  ASSERT_EQ(asked->asked().size(), 1u);
  EXPECT_EQ(asked->asked()[0].rfind("changed 127.0.0.1 ", 0), 0u);
  EXPECT_NE(asked->asked()[0].find("was SHA256:prev"), std::string::npos);
}

TEST(SSHSessionHostKeys, TimeSpentOnTheQuestionDoesNotCountAgainstTheConnectLimit) {
  class Patient : public ScriptedPrompt {
   public:
    Patient() : ScriptedPrompt(true) {}
    void record(const std::string& q) override {
      // The wait has to stay longer than SSHSession::kConnectLimit. With a shorter one the test
      // would pass even if the time spent on the question were counted, so it must grow with the
      // limit.
      std::this_thread::sleep_for(std::chrono::seconds(21));
      ScriptedPrompt::record(q);
    }
  };
  auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(std::make_shared<MemoryKnownHostStore>(),
                                                                     std::make_shared<Patient>()));
  auto r = session->connect();
  EXPECT_TRUE(r.ok()) << r.error().message();
  session->disconnect();
}

TEST(SSHSessionHostKeys, AFailingStoreFailsTheConnectionWithItsErrorAndAsksNothing) {
  struct Case {
    std::string name;
    std::function<void(FailingKnownHostStore&)> arrange;
    std::size_t questions;
  };
  // The last field is the number of questions expected. A failed lookup stops the connection
  // before anything is asked. In the second case the lookup of ssh-ed25519 works and finds
  // nothing, but the one for other types fails, so "new" or "changed" cannot be decided. A failed
  // save comes only after the user has said yes, hence one question.
  const std::vector<Case> cases = {
      {"failed lookup", [](auto& s) { s.failLookupOf = [](auto&) { return true; }; }, 0},
      {"another key type with a failing store",
       [](auto& s) { s.failLookupOf = [](const std::string& t) { return t != "ssh-ed25519"; }; }, 0},
      {"failed save after yes", [](auto& s) { s.failSave = true; }, 1},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<FailingKnownHostStore>();
    c.arrange(*store);
    auto prompt = std::make_shared<ScriptedPrompt>(true);
    auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, prompt));
    auto r = session->connect();
    ASSERT_FALSE(r.ok()) << c.name;
    // The store's own text is kept inside the protocol error, so the user learns that the store
    // failed and not the server.
    EXPECT_EQ(r.error(), SSHEngineError::protocolError(std::string("the known-host store failed: ") +
                                                       FailingKnownHostStore::kError))
        << c.name;
    EXPECT_EQ(prompt->asked().size(), c.questions) << c.name;
    EXPECT_TRUE(store->all().empty()) << c.name;
    EXPECT_EQ(drainStates(*session->states()).back(), SessionState::closed(kReasonAuthOrChannel)) << c.name;
  }
}

// Holds each question open until the test answers it.
class GatedPrompt : public ScriptedPrompt {
 public:
  GatedPrompt() : ScriptedPrompt(true) {}
  // Returns once a question has been recorded and is being held. The predicate also covers a
  // question that came before this call, whose notification would otherwise be missed.
  void waitAsked() {
    std::unique_lock lock(gate_);
    cv_.wait(lock, [&] { return asked_ > 0; });
  }
  void answer() {
    std::lock_guard lock(gate_);
    // open_ is never set back, so a question asked after the answer passes straight through.
    open_ = true;
    cv_.notify_all();
  }

 protected:
  // Runs on the thread that asks and blocks it until answer() is called. The base class records
  // the question first, so asked() already holds it when waitAsked() returns.
  void record(const std::string& q) override {
    ScriptedPrompt::record(q);
    std::unique_lock lock(gate_);
    ++asked_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  // Guards asked_ and open_. The one condition variable serves two conditions, a question that has
  // arrived and an answer that was given, so every notification wakes all waiters.
  std::mutex gate_;
  std::condition_variable cv_;
  int asked_ = 0;
  bool open_ = false;
};

TEST(SSHSessionLifecycle, DisconnectWhileTheQuestionIsOpenEndsTheConnectOnceAnswered) {
  auto store = std::make_shared<MemoryKnownHostStore>();
  auto prompt = std::make_shared<GatedPrompt>();
  auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, prompt));
  base::Status<SSHEngineError> r = base::Done{};
  // connect() blocks in the prompt, so it needs a thread of its own. r is written there and must
  // not be read before the join.
  std::thread connecting([&] { r = session->connect(); });
  prompt->waitAsked();
  // disconnect() has to return while the question is still open: the answer comes from this same
  // thread on the next line, so a disconnect that waited for it would hang the test.
  session->disconnect();
  prompt->answer();
  connecting.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  // The answer given after the end still counts.
  EXPECT_EQ(store->all().size(), 1u);
  auto states = drainStates(*session->states());
  ASSERT_FALSE(states.empty());
  // The end was asked for, so the last state carries no reason, although connect() itself returned
  // an error.
  EXPECT_EQ(states.back(), SessionState::closed());
  EXPECT_TRUE(session->states()->ended());
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

TEST(SSHSessionLifecycle, DisconnectBeforeConnectAndClosingTwiceAreHarmless) {
  auto early = SSHSession::create(keySpec(), trustingVerifier());
  // Ending a session is final even before it was started: it publishes closed(), and a later
  // connect() is refused at once, well inside the two seconds allowed below.
  early->disconnect();
  const auto start = steady_clock::now();
  EXPECT_EQ(early->connect().error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(drainStates(*early->states()), std::vector<SessionState>{SessionState::closed()});

  auto session = SSHSession::create(keySpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  // Each further call to end the session must do nothing. The session cannot be used again either:
  // commands, SFTP and a new connect() all return notConnected.
  session->close();
  session->close();
  session->disconnect();
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  EXPECT_EQ(session->openSFTP().error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  EXPECT_EQ(session->connect().error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

TEST(SSHSessionShell, OutputArrivesInputArrivesAndResizeShows) {
  auto spec = shellSpec();
  auto session = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  // The terminal echoes the typed line, so the marker is computed by the shell: the echo shows
  // "mark-$((6*7))", and only the real output contains "mark-42".
  type(*session, "echo $TERM; stty size; echo mark-$((6*7))\n");
  auto seen = readUntil(*out, "mark-42");

  EXPECT_NE(seen.find("xterm-256color"), std::string::npos) << seen;
  // stty prints rows before columns, while the spec and resize() take columns first: 80 by 24
  // shows as "24 80", and resize(120, 40) as "40 120".
  EXPECT_NE(seen.find("24 80"), std::string::npos) << seen;
  session->resize(120, 40);
  type(*session, "stty size; echo done-$((1+1))\n");
  seen = readUntil(*out, "done-2");
  EXPECT_NE(seen.find("40 120"), std::string::npos) << seen;
  type(*session, "exit\n");
  // The output ends some time after the shell does, so what is still arriving is read and dropped
  // until the stream reports its end or ten seconds have passed.
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!out->ended() && steady_clock::now() < deadline) out->next(std::chrono::milliseconds(100));
  EXPECT_TRUE(out->ended());
  session->disconnect();
}

// The server's terminal starts with the server's own modes: the terminal request carries
// an empty mode list, never the modes of the terminal the application was started from.
TEST(SSHSessionShell, TheServersTerminalTakesNoModesFromTheLaunchingTerminal) {
  int leader = -1;
  int follower = -1;
  // Makes a local terminal pair; the follower side plays the terminal from which the application
  // was started.
  ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(::tcgetattr(follower, &modes), 0);
  // These three modes are the ones checked below. Had the session sent the local modes, stty on
  // the server would show ^B for intr, # for erase and -echo.
  modes.c_cc[VINTR] = 0x02;  // ^B
  modes.c_cc[VERASE] = '#';
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(follower, TCSANOW, &modes), 0);
  // Started from that terminal: it is the standard input while the session connects.
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(::dup2(follower, STDIN_FILENO), STDIN_FILENO);
  auto session = SSHSession::create(shellSpec(), trustingVerifier());
  // The result is checked only after standard input has been put back and the descriptors closed.
  // A failing ASSERT leaves the test at once, and the later tests would run with the wrong
  // standard input.
  auto connected = session->connect();
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ::close(follower);
  ::close(leader);
  ASSERT_TRUE(connected.ok()) << connected.error().message();

  auto out = session->output();
  // printf fills in the 42, so the echoed line contains "modes-%s" and cannot be taken for the
  // marker.
  type(*session, "stty -a; printf 'modes-%s\\n' 42\n");
  const auto seen = readUntil(*out, "modes-42");
  EXPECT_NE(seen.find("intr = ^C;"), std::string::npos) << seen;
  EXPECT_NE(seen.find("erase = ^?;"), std::string::npos) << seen;
  // The spaces matter: stty -a writes "-echo" when echo is off, and also lists names such as echoe
  // and echok.
  EXPECT_NE(seen.find(" echo "), std::string::npos) << seen;
  session->disconnect();
}

// What a connection without a shell (a hop, a tunnel, a connection test) does when asked
// for shell things: its output ends, input is refused, a resize does nothing.
TEST(SSHSessionShell, AConnectionWithoutAShellEndsItsOutputAndRefusesInput) {
  auto session = SSHSession::create(keySpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  // next() returns nothing on a timeout as well as at the end of the stream; ended() tells the two
  // apart.
  EXPECT_FALSE(out->next(std::chrono::milliseconds(500)));
  EXPECT_TRUE(out->ended());
  auto written = session->write(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("ls\n"), 3));
  ASSERT_FALSE(written.ok());
  // The connection is still up, so the refusal names the absent shell. After disconnect() the same
  // call returns notConnected, even for an empty write.
  EXPECT_EQ(written.error(), SSHEngineError::protocolError("this connection has no shell"));
  session->resize(100, 40);
  // Running a command here shows that the refused write and the ignored resize did no harm to the
  // session.
  auto e = session->exec("echo still-$((1+1))", 30);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "still-2\n");
  session->disconnect();
  EXPECT_EQ(session->write(std::span<const std::uint8_t>()).error(),
            SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

// Reads until `needle` shows up, counting the bytes equal to `counted` on the way.
std::size_t countUntil(EventStream<Bytes>& out, std::uint8_t counted, const std::string& needle,
                       std::size_t& mostUnread) {
  std::size_t count = 0;
  // Only the last 4096 bytes are kept for the search, so a flood of several MiB does not pile up
  // here. Trimming the front still finds a needle split over two chunks, but no more than 4096
  // bytes may follow the needle within its chunk.
  std::string tail;
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  while (tail.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    // Measured before a chunk is taken, while the bytes about to be read still count as unread.
    mostUnread = std::max(mostUnread, out.buffered());
    auto chunk = out.next(std::chrono::milliseconds(200));
    if (!chunk) continue;
    count += static_cast<std::size_t>(std::count(chunk->begin(), chunk->end(), counted));
    tail.append(chunk->begin(), chunk->end());
    if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
  }
  return count;
}

void expectFloodHeldBackAndComplete(SSHSession& session) {
  using detail::kPumpChunk;
  constexpr std::size_t kFlood = 4 * 1024 * 1024;  // four times what the session holds back
  auto out = session.output();
  // 'Z' (octal 132) appears only in the flood, not in the typed line that the shell echoes.
  type(session, "head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\000' '\\132'; echo; echo flood-$((6*7))\n");
  // Nobody reads: the session stops taking the shell's data at its limit.
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (out->buffered() < kShellOutputLimit && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the output never filled up to the limit, the checks below would prove nothing about holding
  // back.
  ASSERT_GE(out->buffered(), kShellOutputLimit);
  std::size_t mostUnread = 0;
  // Watches for about a second, 50 times 20 ms, that the unread output stops growing once the
  // limit is reached.
  for (int i = 0; i < 50; ++i) {
    mostUnread = std::max(mostUnread, out->buffered());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One chunk above the limit is allowed: a chunk taken while the buffer is just below the limit
  // still goes in whole.
  EXPECT_LE(mostUnread, kShellOutputLimit + kPumpChunk);
  // The reader resumes: every byte arrives.
  const auto got = countUntil(*out, 'Z', "flood-42", mostUnread);
  // An exact count shows both that no byte was lost while the shell was held back and that none
  // arrived twice.
  EXPECT_EQ(got, kFlood);
  EXPECT_LE(mostUnread, kShellOutputLimit + kPumpChunk);
}

TEST(SSHSessionShell, AFloodingShellIsHeldBackWhileNobodyReadsAndNothingIsLost) {
  auto session = SSHSession::create(shellSpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  expectFloodHeldBackAndComplete(*session);
  // The shell still answers afterwards.
  type(*session, "echo after-$((2+3))\n");
  EXPECT_NE(readUntil(*session->output(), "after-5").find("after-5"), std::string::npos);
  session->disconnect();
}

TEST(SSHSessionJump, AFloodThroughTheJumpHostIsHeldBackAndArrivesWhole) {
  auto jump = SSHSession::create(keySpec("sshd"), trustingVerifier());
  auto target = SSHSession::create(shellSpec("sshd-target"), trustingVerifier(), jump);
  // Only the target is connected by the test; its connect() brings up the jump session first.
  ASSERT_TRUE(target->connect().ok());
  expectFloodHeldBackAndComplete(*target);
  // The jump session stayed usable while its bridge was held back.
  auto e = jump->exec("echo alive", 30);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "alive\n");
  target->disconnect();
}

TEST(SSHSessionExec, ReturnsBothStreamsAndTheExitStatus) {
  auto session = SSHSession::create(keySpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  // A command that exits with 3 is still a successful exec: the status is part of the result, and
  // errors are kept for the session failing to run it.
  auto r = session->exec("echo out; echo err >&2; exit 3", 30);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(std::string(r->stdoutBytes.begin(), r->stdoutBytes.end()), "out\n");
  EXPECT_EQ(std::string(r->stderrBytes.begin(), r->stderrBytes.end()), "err\n");
  EXPECT_EQ(r->exitStatus, 3);

  const auto start = steady_clock::now();
  // The three-second bound below is shorter than the five-second sleep, so it shows that exec gave
  // up at its own limit and did not wait for the command. The commands after it run on the same
  // session.
  auto slow = session->exec("sleep 5", 0.5);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), SSHEngineError::of(SSHEngineErrorKind::timeout));
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));

  // Several commands at once, each on its own channel.
  std::vector<std::thread> threads;
  // Counted from four threads, hence atomic. The result is compared only after all of them have
  // been joined.
  std::atomic<int> good{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto e = session->exec("echo " + std::to_string(i), 30);
      if (e.ok() && std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()) == std::to_string(i) + "\n") ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 4);
  session->disconnect();
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

// A command's output is kept whole, so a server that sends without end fails the command
// instead of filling memory; the session goes on serving the next command.
TEST(SSHSessionExec, OutputPastItsLimitFailsTheCommand) {
  auto session = SSHSession::create(keySpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  // 64 MiB, eight times the limit, so the command cannot finish below it.
  auto flood = session->exec("head -c 67108864 /dev/zero", 30);
  ASSERT_FALSE(flood.ok());
  EXPECT_EQ(flood.error(), SSHEngineError::protocolError("the command's output passed 8 MiB"));
  // 8388608 bytes is exactly 8 MiB. Output that fills the limit is still accepted; only going past
  // it fails the command.
  auto justUnder = session->exec("head -c 8388608 /dev/zero", 30);
  ASSERT_TRUE(justUnder.ok()) << justUnder.error().message();
  EXPECT_EQ(justUnder->stdoutBytes.size(), ExecCollector::kOutputLimit);
  auto after = session->exec("echo still-here", 30);
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(std::string(after->stdoutBytes.begin(), after->stdoutBytes.end()), "still-here\n");
  session->disconnect();
}

TEST(SSHSessionExec, NotConnectedSessionFailsAtOnce) {
  auto session = SSHSession::create(keySpec(), trustingVerifier());
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  EXPECT_EQ(session->openSFTP().error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  // Neither call may crash or wait without a connection, not even with an empty write or a width
  // of zero.
  session->write({});
  session->resize(0, 10);
  session->disconnect();
  // A session that never connected still publishes its end, so a reader of its states is not left
  // waiting.
  EXPECT_EQ(drainStates(*session->states()), std::vector<SessionState>{SessionState::closed()});
}

TEST(SSHSessionJump, TwoHopChainReachesTheSecondServer) {
  LogLines log;
  auto jump = SSHSession::create(keySpec("sshd"), trustingVerifier(), nullptr, log.callback());
  auto target = SSHSession::create(keySpec("sshd-target"), trustingVerifier(), jump, log.callback());
  // The jump session is never connected directly: connecting the target starts it, logs in there
  // and opens the way to the second server.
  auto r = target->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The remote shell expands the variable, and its value differs between the two servers, so the
  // output tells which of them ran the command.
  auto e = target->exec("echo $CORVANTHEL_TEST_SERVER", 30);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "sshd-target\n");
  // The jump session carries the target's connection.
  auto viaJump = jump->exec("echo $CORVANTHEL_TEST_SERVER", 30);
  ASSERT_TRUE(viaJump.ok());
  EXPECT_EQ(std::string(viaJump->stdoutBytes.begin(), viaJump->stdoutBytes.end()), "sshd\n");
  target->disconnect();
  auto jumpStates = drainStates(*jump->states());
  // Only the target was disconnected, yet the jump session ends with it, and without a reason, as
  // an end that was asked for.
  EXPECT_EQ(jumpStates.back(), SessionState::closed());
}

TEST(SSHSessionJump, RefusedLoginOnTheJumpHostFailsTheChain) {
  auto wrong = keySpec("sshd");
  wrong.username = "no-such-user-here";
  auto jump = SSHSession::create(wrong, trustingVerifier());
  auto target = SSHSession::create(keySpec("sshd-target"), trustingVerifier(), jump);
  auto r = target->connect();
  ASSERT_FALSE(r.ok());
  // The jump host's login error is passed on unchanged, so the target reports authFailed although
  // its own login was never tried. Its closing reason is still kReasonConnectFailed: for the
  // target, the way to its server could not be set up.
  EXPECT_EQ(r.error(), SSHEngineError::authFailed("key"));
  EXPECT_EQ(drainStates(*target->states()).back(), SessionState::closed(kReasonConnectFailed));
}

TEST(SSHSessionJump, AChannelTheJumpHostRefusesIsUnreachableAndReleasesTheJump) {
  int closedPort = 0;
  {
    // Borrows a port from a server that is gone when the block ends, so nothing listens there when
    // the jump host tries it.
    FakeServer gone([](int, FakeServer&) {});
    closedPort = gone.port();
  }
  LogLines log;
  auto jump = SSHSession::create(keySpec("sshd"), trustingVerifier());
  auto spec = keySpec("sshd-target");
  spec.port = closedPort;  // the jump host cannot reach it
  auto target = SSHSession::create(spec, trustingVerifier(), jump, log.callback());
  auto r = target->connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::unreachable));
  auto lines = log.copy();
  // Only the target writes to this log, so the jump session's own successful connection leaves no
  // lines here.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("\u2022 TCP connect failed: ", 0), 0u) << lines[0];
  EXPECT_EQ(drainStates(*target->states()).back(), SessionState::closed(kReasonConnectFailed));
  // The jump session did connect. It is ended along with the failed target, so it cannot stay open
  // with nobody using it.
  EXPECT_EQ(drainStates(*jump->states()).back(), SessionState::closed());
  EXPECT_EQ(jump->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

TEST(SSHSessionLifecycle, DroppedConnectionIsReportedAsLostOnce) {
  const int port = testsupport::peerPort("sshd");
  // The relay stands between the session and the real server, so the test can break the TCP
  // connection in the middle without an SSH disconnect message.
  FakeServer relay([port](int fd, FakeServer& self) { relayTo(port, fd, self); });
  auto spec = keySpec();
  spec.port = relay.port();
  auto session = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  relay.cut();
  // Collects states until next() returns nothing, either at the end of the stream or after ten
  // quiet seconds; the check of ended() below makes sure it was the end.
  std::vector<SessionState> states;
  while (auto s = session->states()->next(std::chrono::seconds(10))) states.push_back(*s);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), SessionState::closed(kReasonConnectionLost));
  // The loss may be noticed in more than one place, by a read or by a write, but it must be
  // published once.
  EXPECT_EQ(std::count(states.begin(), states.end(), SessionState::closed(kReasonConnectionLost)), 1);
  EXPECT_TRUE(session->states()->ended());
  // Output that arrived before the cut stays readable, so it is read out before the end is
  // checked.
  while (out->next(std::chrono::milliseconds(100))) {
  }
  EXPECT_TRUE(out->ended());
  session->disconnect();
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

TEST(SSHSessionBadServers, SilentServerTimesOutWithinTheLimit) {
  // The handler keeps the connection open without sending a byte. If it returned early, the
  // session could see a closed connection instead of running into its limit.
  FakeServer silent([](int, FakeServer& self) {
    while (!self.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  auto spec = keySpec();
  spec.port = silent.port();
  auto session = SSHSession::create(spec, trustingVerifier());
  const auto start = steady_clock::now();
  auto r = session->connect();
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SSHEngineError::of(SSHEngineErrorKind::timeout));
  EXPECT_EQ(r.error().message(), "The connection timed out.");
  // The limit cannot end early; how soon after it the failure returns depends on how
  // busy the machine is (sanitizers, two cores), so the upper bound leaves room for that
  // while still catching a second limit run after the first.
  EXPECT_GE(took, SSHSession::kConnectLimit);
  EXPECT_LT(took, SSHSession::kConnectLimit + std::chrono::seconds(8));
  auto states = drainStates(*session->states());
  // Two closing states follow each other: first the one for the timeout, then the one with which a
  // failed login or handshake ends.
  std::vector<SessionState> expected = {SessionState::of(SessionStateKind::connecting),
                                        SessionState::of(SessionStateKind::authenticating),
                                        SessionState::closed(kReasonTimedOut), SessionState::closed(kReasonAuthOrChannel)};
  EXPECT_EQ(states, expected);
  silent.cut();
}

TEST(SSHSessionBadServers, ServersThatMisbehaveEndInTypedErrors) {
  struct Case {
    std::string name;
    std::function<void(int)> behave;
  };
  // Each case breaks the handshake at a different point: before any byte, after a valid version
  // line, with junk where the first packet belongs, and with a reply that is not SSH at all.
  std::vector<Case> cases = {
      {"closes at once", [](int fd) { ::shutdown(fd, SHUT_RDWR); }},
      {"closes mid-handshake",
       [](int fd) {
         const std::string banner = "SSH-2.0-OpenSSH_9.2\r\n";
         [[maybe_unused]] auto n = ::send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
         char b[256];
         // Waits for the client's first bytes, so the connection closes after the client has begun
         // its side of the handshake.
         [[maybe_unused]] auto m = ::read(fd, b, sizeof b);
         ::shutdown(fd, SHUT_RDWR);
       }},
      {"sends garbage",
       [](int fd) {
         std::string junk(4096, '\x7f');
         // The version line is valid, so the junk is read as a packet. Its first four bytes give a
         // length of 0x7f7f7f7f, over two billion, which no SSH implementation accepts.
         junk = "SSH-2.0-x\r\n" + junk;
         [[maybe_unused]] auto n = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
         // Leaves the connection open for a while, so the client fails on the junk itself and not
         // on a closed connection.
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         ::shutdown(fd, SHUT_RDWR);
       }},
      {"sends no banner", [](int fd) {
         const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
         [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
         ::shutdown(fd, SHUT_RDWR);
       }},
  };
  // Counts the entries of a folder under /proc. Listing /proc/self/fd opens one descriptor that is
  // counted too, but it is there in both measurements and cancels out.
  auto count = [](const char* dir) {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{});
  };
  // Measured after the first round: libraries open a few descriptors once, on first use.
  const auto firstRound = cases.size();
  // The copy is needed because inserting a vector's own elements into itself is not allowed:
  // growing it would invalidate the iterators being read.
  const auto again = cases;
  cases.insert(cases.end(), again.begin(), again.end());
  std::ptrdiff_t fdsBefore = 0, threadsBefore = 0;
  for (auto& c : cases) {
    // True once, for the first case of the second round (index 4), before its server and session
    // exist.
    if (&c == &cases[firstRound]) {
      fdsBefore = count("/proc/self/fd");
      threadsBefore = count("/proc/self/task");
    }
    FakeServer server([&](int fd, FakeServer&) { c.behave(fd); });
    auto spec = keySpec();
    spec.port = server.port();
    auto session = SSHSession::create(spec, trustingVerifier());
    const auto start = steady_clock::now();
    auto r = session->connect();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, SSHEngineErrorKind::protocolError) << c.name << ": " << r.error().message();
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(drainStates(*session->states()).back(), SessionState::closed(kReasonAuthOrChannel)) << c.name;
    // Lets go of the session while its server is still running, so that its descriptors and
    // threads are gone before the counts after the loop.
    session.reset();
  }
  // Nothing is left behind: no descriptor and no thread of the failed sessions.
  EXPECT_EQ(count("/proc/self/fd"), fdsBefore);
  EXPECT_EQ(count("/proc/self/task"), threadsBefore);
}

}  // namespace
}  // namespace corvanthel::ssh_engine

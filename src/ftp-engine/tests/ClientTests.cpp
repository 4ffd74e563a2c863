// The client's command sequences and reply handling over scripted transports.

#include "ftp-engine/FTPClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

using corvanthel::ftp_engine::FTPError;
using corvanthel::ftp_engine::FTPResponse;

// A reply of one line. The default text serves where a test depends on the code alone.
FTPResponse reply(int64_t code, std::string text = "x") { return FTPResponse{code, {std::move(text)}}; }

// A control channel that answers each sent line with the replies scripted for it.
class ScriptedControl final : public corvanthel::ftp_engine::FTPControlChannel {
 public:
  // One expected command, compared whole, and the replies it sets off. A line may stand in the
  // script several times with different replies.
  struct Step {
    std::string line;
    std::vector<FTPResponse> replies;
  };
  // Replies that have arrived but are not yet read. An empty queue after an operation proves that
  // the client read everything the server said about it.
  std::deque<FTPResponse> pending;
  std::deque<Step> script;
  std::vector<std::string> sent;
  int upgrades = 0;
  bool failUpgrade = false;

  corvanthel::ftp_engine::FTPStatus send(const std::string& line) override {
    sent.push_back(line);
    // Only the front step is compared, so commands must come in script order. Any other line is
    // recorded but gets no reply, and a client waiting for one then runs into the time-out below.
    if (!script.empty() && script.front().line == line) {
      // All replies of a step arrive at once, so a 226 already waits behind its 150 while the data
      // is still being moved. Replies to a command sent meanwhile queue up behind it.
      for (auto& r : script.front().replies) pending.push_back(r);
      script.pop_front();
    }
    return corvanthel::base::Done{};
  }
  corvanthel::ftp_engine::FTPResult<FTPResponse> readResponse() override {
    // An empty queue stands for a silent server. The time-out is reported at once, so a missing
    // reply fails a test instead of hanging it.
    if (pending.empty()) return corvanthel::base::fail(FTPError::transport("control connection timed out"));
    auto r = pending.front();
    pending.pop_front();
    return r;
  }
  corvanthel::ftp_engine::FTPStatus upgradeToTLS() override {
    ++upgrades;
    if (failUpgrade) return corvanthel::base::fail(FTPError::transport("control connection error: rejected"));
    return corvanthel::base::Done{};
  }
  corvanthel::ftp_engine::FTPStatus close() override { return corvanthel::base::Done{}; }
  void interrupt() override {}
};

// The state behind the data connections of one Harness. They all share it: each receive replays
// the same chunks, and uploads and closes add up over all connections.
struct DataScript {
  std::vector<std::string> chunks;
  // Reported only after all chunks were handed over, so a test can have data arrive and then break
  // off.
  std::optional<FTPError> errorAfter;
  std::string received;  // what an upload wrote
  int closes = 0;
};

class ScriptedData final : public corvanthel::ftp_engine::FTPDataConnection {
 public:
  explicit ScriptedData(DataScript& script) : script_(script) {}
  corvanthel::ftp_engine::FTPStatus receive(const corvanthel::ftp_engine::ChunkConsumer& consumer) override {
    for (const auto& chunk : script_.chunks) {
      if (!consumer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()))) {
        // A consumer that stops ends the receive without an error, and errorAfter is then not
        // reported.
        return corvanthel::base::Done{};
      }
    }
    if (script_.errorAfter) return corvanthel::base::fail(*script_.errorAfter);
    return corvanthel::base::Done{};
  }
  corvanthel::ftp_engine::FTPStatus send(const corvanthel::ftp_engine::ChunkProducer& producer) override {
    while (auto block = producer()) script_.received.append(block->begin(), block->end());
    return corvanthel::base::Done{};
  }
  corvanthel::ftp_engine::FTPStatus close() override {
    // A count and not a flag, because closing twice is allowed. The tests therefore ask for at
    // least one close, or for more than before.
    ++script_.closes;
    return corvanthel::base::Done{};
  }
  void interrupt() override {}

 private:
  DataScript& script_;
};

// A client wired to scripted transports. The factory holds `this`, so a Harness must not be copied
// or moved. The client is declared last and so destroyed first, while the data its connections
// refer to still exists.
struct Harness {
  // Not owned: the client owns the channel, so the pointer is good only as long as the client
  // lives.
  ScriptedControl* control;
  DataScript data;
  std::vector<std::tuple<std::string, int64_t, bool>> dataCalls;
  std::optional<FTPError> factoryFailure;
  std::optional<size_t> failingCall;  // the one data connection (counted from 0) that fails
  std::unique_ptr<corvanthel::ftp_engine::FTPClient> client;

  explicit Harness(corvanthel::ftp_engine::FTPSecurity security = corvanthel::ftp_engine::FTPSecurity::none, std::string user = "bob") {
    auto owned = std::make_unique<ScriptedControl>();
    // Taken before the channel is moved into the client, as `owned` is empty afterwards.
    control = owned.get();
    corvanthel::ftp_engine::FTPClientConfig config{"ftp.example", 21, std::move(user), "secret", security, {}};
    client = std::make_unique<corvanthel::ftp_engine::FTPClient>(
        config, std::move(owned),
        [this](const std::string& host, int64_t port, bool tls) -> corvanthel::ftp_engine::FTPResult<std::unique_ptr<corvanthel::ftp_engine::FTPDataConnection>> {
          // Recorded before any failure is returned, so refused attempts count too and the index
          // compared below is that of the current call.
          dataCalls.emplace_back(host, port, tls);
          if (factoryFailure) return corvanthel::base::fail(*factoryFailure);
          // An empty failingCall equals no number, so by default no call is refused here.
          if (failingCall == dataCalls.size() - 1) return corvanthel::base::fail(FTPError::dataConnection("refused"));
          return std::unique_ptr<corvanthel::ftp_engine::FTPDataConnection>(std::make_unique<ScriptedData>(data));
        });
  }
  // Steps are used up in the order of these calls, which must be the order in which the client
  // sends its lines.
  void on(std::string line, std::vector<FTPResponse> replies) { control->script.push_back({std::move(line), std::move(replies)}); }
  // The greeting answers no command, so it goes straight to the arrived replies. Tests that don't
  // call connect() leave it out, or the first command would read it as its own reply.
  void greet(int64_t code = 220) { control->pending.push_back(reply(code, "welcome")); }
  // Passive mode on port 6446. Tests that ask for a port ahead use 7000 there, which shows by
  // number which reply a connection came from.
  void passive() { on("EPSV", {reply(229, "Entering Extended Passive Mode (|||6446|)")}); }
  std::vector<std::string> sent() const { return control->sent; }
};

using Lines = std::vector<std::string>;

TEST(FTPClientConnect, RunsTheOpeningSequenceOfEachSecurityMode) {
  {
    Harness h;
    h.greet();
    // 331 asks for a password and brings on PASS. The two TLS cases below answer 230 at once, and
    // no PASS may follow.
    h.on("USER bob", {reply(331)});
    h.on("PASS secret", {reply(230)});
    h.on("TYPE I", {reply(200)});
    ASSERT_TRUE(h.client->connect());
    EXPECT_EQ(h.sent(), (Lines{"USER bob", "PASS secret", "TYPE I"}));
    EXPECT_FALSE(h.client->tlsActive());
  }
  {
    Harness h(corvanthel::ftp_engine::FTPSecurity::explicitTLS);
    h.greet();
    // AUTH TLS and the upgrade come before USER, so that the login passes inside TLS. PBSZ and
    // PROT P then ask for protected data connections, and PBSZ has to come first.
    h.on("AUTH TLS", {reply(234)});
    h.on("USER bob", {reply(230)});
    h.on("PBSZ 0", {reply(200)});
    h.on("PROT P", {reply(200)});
    h.on("TYPE I", {reply(200)});
    ASSERT_TRUE(h.client->connect());
    EXPECT_EQ(h.sent(), (Lines{"AUTH TLS", "USER bob", "PBSZ 0", "PROT P", "TYPE I"}));
    EXPECT_EQ(h.control->upgrades, 1);
    EXPECT_TRUE(h.client->tlsActive());
  }
  {
    Harness h(corvanthel::ftp_engine::FTPSecurity::implicitTLS);
    h.greet();
    h.on("USER bob", {reply(230)});
    h.on("PBSZ 0", {reply(200)});
    h.on("PROT P", {reply(200)});
    h.on("TYPE I", {reply(200)});
    ASSERT_TRUE(h.client->connect());
    EXPECT_EQ(h.sent(), (Lines{"USER bob", "PBSZ 0", "PROT P", "TYPE I"}));
    // In implicit mode TLS is there before the greeting, so the client neither sends AUTH TLS nor
    // asks the channel for an upgrade.
    EXPECT_EQ(h.control->upgrades, 0);
  }
}

TEST(FTPClientConnect, StopsAtTheFirstRefusal) {
  {
    Harness h;
    // 120 is a preliminary code, outside the 200 to 399 of isSuccess, so it doesn't open the
    // session even though it is no refusal.
    h.greet(120);
    EXPECT_EQ(h.client->connect().error(), FTPError::response(120, "welcome"));
  }
  {
    Harness h(corvanthel::ftp_engine::FTPSecurity::explicitTLS);
    h.greet();
    h.on("AUTH TLS", {reply(534, "no TLS here")});
    // The refusal ends the connection attempt. Going on without TLS would send the login
    // unprotected, so AUTH TLS must remain the only line sent.
    EXPECT_EQ(h.client->connect().error(), FTPError::tlsRequired());
    EXPECT_EQ(h.sent(), (Lines{"AUTH TLS"}));
  }
  {
    Harness h;
    h.greet();
    h.on("USER bob", {reply(331)});
    // 202 lies in the success range, yet it doesn't say that the user is logged in. After PASS the
    // general isSuccess test is therefore not enough.
    h.on("PASS secret", {reply(202, "superfluous")});
    EXPECT_EQ(h.client->connect().error(), FTPError::authFailed("superfluous"));
  }
  {
    Harness h;
    h.greet();
    // A refusal of the user name itself is already a failed login, and the password must not be
    // sent after it.
    h.on("USER bob", {reply(530, "Login incorrect.")});
    EXPECT_EQ(h.client->connect().error(), FTPError::authFailed("Login incorrect."));
    EXPECT_EQ(h.sent(), (Lines{"USER bob"}));
  }
  {
    // The line break would make "DELE x" a command of its own on the wire. The name is refused
    // before USER is sent, so the list of sent lines stays empty.
    Harness h(corvanthel::ftp_engine::FTPSecurity::none, "bob\r\nDELE x");
    h.greet();
    EXPECT_EQ(h.client->connect().error().kind(), FTPError::Kind::authFailed);
    EXPECT_TRUE(h.sent().empty());
  }
}

TEST(FTPClientCommands, ReadTheirReplies) {
  Harness h;
  // Inside the quoted path a doubled quote stands for one quote character, so it doesn't end the
  // path.
  h.on("PWD", {reply(257, "\"/a \"\"quoted\"\" dir\" is current")});
  EXPECT_EQ(*h.client->pwd(), "/a \"quoted\" dir");
  // Without a quoted path the answer falls back to the root. The next case shows that the quotes
  // decide and not the code: a 550 with a quoted path still gives that path.
  h.on("PWD", {reply(257, "no quotes")});
  EXPECT_EQ(*h.client->pwd(), "/");
  h.on("PWD", {reply(550, "\"/still\" named")});
  EXPECT_EQ(*h.client->pwd(), "/still");

  // A size counts only from a 213 of one line that is a whole number once the space around it is
  // gone, including the two-byte no-break space. The last value is 2 to the 64th, one more than
  // uint64_t holds. An unusable reply gives an empty size and not an error.
  const std::pair<FTPResponse, std::optional<uint64_t>> sizes[] = {
      {reply(213, " 1024\t"), 1024},  {reply(213, "12kB"), std::nullopt},
      {reply(550, "1"), std::nullopt}, {reply(213, "\xC2\xA0" "7"), 7},
      {reply(213, "-1"), std::nullopt}, {FTPResponse{213, {"1", "2"}}, std::nullopt},
      {reply(213, "18446744073709551616"), std::nullopt}};
  for (const auto& [answer, expected] : sizes) {
    h.on("SIZE f", {answer});
    EXPECT_EQ(*h.client->size("f"), expected) << answer.text();
  }

  // 0100644 carries the file type above the permission bits, and only 0644 is sent. Modes are
  // padded to three octal digits, so 07 becomes 007, while 04755 keeps its fourth.
  h.on("SITE CHMOD 644 f", {reply(200)});
  EXPECT_TRUE(h.client->chmod("f", 0100644));
  h.on("SITE CHMOD 007 f", {reply(250)});
  EXPECT_TRUE(h.client->chmod("f", 07));
  h.on("SITE CHMOD 4755 f", {reply(550, "refused")});
  EXPECT_EQ(h.client->chmod("f", 04755).error(), FTPError::response(550, "refused"));

  h.on("RNFR a", {reply(550, "missing")});
  EXPECT_EQ(h.client->rename("a", "b").error().code(), 550);
  // The second half of a rename, RNTO, must not go out when RNFR was refused.
  EXPECT_EQ(h.sent().back(), "RNFR a");

  // The 150 is not the final answer and must be read past. If the client stopped there, the 257
  // would be taken for the reply to DELE.
  h.on("MKD d", {reply(150), reply(257)});
  EXPECT_TRUE(h.client->mkdir("d"));
  h.on("DELE f", {reply(550)});
  EXPECT_EQ(h.client->deleteFile("f").error().code(), 550);

  // Paths with a line break are refused by the client itself with code 501. The rename case shows
  // that both names are checked before RNFR goes out; the count of sent lines must not change.
  const size_t before = h.sent().size();
  EXPECT_EQ(h.client->deleteFile("f\r\nRMD /").error().code(), 501);
  EXPECT_EQ(h.client->rename("a", "b\nc").error().code(), 501);
  EXPECT_EQ(h.sent().size(), before);
}

TEST(FTPClientData, FindsThePassivePortAndAlwaysUsesTheConfiguredHost) {
  struct Case {
    std::vector<FTPResponse> epsv;
    // Nothing where the EPSV reply is usable; a PASV sent all the same would get no answer and
    // fail the case.
    std::optional<FTPResponse> pasv;
    std::optional<int64_t> port;  // nothing: the operation fails with the PASV reply
  };
  // EPSV is tried first. A port that is no number, other delimiters or 70000, above 65535, lead to
  // PASV. There the port is the fifth number times 256 plus the sixth: 19,136 gives 19 * 256 + 136
  // = 5000. A plus sign is accepted, but not a space after a comma or a number outside 0 to 255.
  // The last two rows hold numbers that would overflow int64_t when multiplied by 256, as 2 to the
  // 55th times 256 is 2 to the 63rd, so the range is checked before.
  const Case cases[] = {
      {{reply(229, "Extended (|||6446|)")}, std::nullopt, 6446},
      {{reply(500, "no")}, reply(227, "Passive (10,0,0,5,19,136)"), 5000},
      {{reply(229, "(|||x|)")}, reply(227, "(1,2,3,4,0,21)"), 21},
      {{reply(229, "(!!!6446!)")}, reply(227, "(1,2,3,4,0,21)"), 21},
      {{reply(229, "(|||70000|)")}, reply(227, "(1,2,3,4,0,21)"), 21},
      {{reply(500)}, reply(227, "(10, 0, 0, 5, 19, 136)"), std::nullopt},
      {{reply(500)}, reply(227, ") (1,2,3,4,5,6"), std::nullopt},
      // Each of the six numbers is an octet.
      {{reply(500)}, reply(227, "(0,0,0,0,255,255)"), 65535},
      {{reply(500)}, reply(227, "(+1,2,3,4,+0,21)"), 21},
      {{reply(500)}, reply(227, "(1,2,3,4,0,300)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,4,256,1)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,4,-1,21)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,4,1,-1)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,999,0,21)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,4,9223372036854775807,1)"), std::nullopt},
      {{reply(500)}, reply(227, "(1,2,3,4,36028797018963968,21)"), std::nullopt},
  };
  for (const auto& c : cases) {
    // The client is used without connect(), so the sent lines hold just those of the operation
    // under test.
    Harness h;
    h.on("EPSV", c.epsv);
    if (c.pasv) h.on("PASV", {*c.pasv});
    auto data = h.client->openDataConnection();
    if (c.port) {
      ASSERT_TRUE(data) << c.epsv[0].text();
      ASSERT_EQ(h.dataCalls.size(), 1u);
      // The host is the configured one even where PASV named another, such as 10.0.0.5. The flag
      // is false because no TLS is active.
      EXPECT_EQ(h.dataCalls[0], std::make_tuple(std::string("ftp.example"), *c.port, false));
    } else {
      ASSERT_FALSE(data);
      // The error carries the unusable PASV reply itself, so its code is 227 although that is a
      // success code.
      EXPECT_EQ(data.error().code(), 227);
    }
  }
  Harness failing;
  // The address was read correctly and only the connection failed. That error is passed on
  // unchanged, and PASV is not tried.
  failing.factoryFailure = FTPError::dataConnection("data connection error: refused");
  failing.passive();
  EXPECT_EQ(failing.client->openDataConnection().error(), *failing.factoryFailure);
  EXPECT_EQ(failing.sent(), (Lines{"EPSV"}));
}

TEST(FTPClientData, ListsWithMLSDAndFallsBackToLIST) {
  {
    Harness h;
    h.passive();
    // A 550 leads to LIST. The fallback asks for a new passive port first, since the connection
    // opened for MLSD isn't used again.
    h.on("MLSD /d", {reply(550)});
    h.passive();
    h.on("LIST /d", {reply(150), reply(226)});
    h.data.chunks = {"-rw-r--r-- 1 u g 5 Jan 1 2024 a.txt\r\n"};
    auto entries = h.client->list("/d");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "a.txt");
  }
  {
    Harness h;
    h.passive();
    h.on("MLSD /d", {reply(500)});
    h.passive();
    h.on("LIST /d", {reply(550)});
    // When LIST is refused as well, the caller gets badListing and not the 550 of the second
    // command.
    EXPECT_EQ(h.client->list("/d").error(), FTPError::badListing());
  }
  {
    Harness h;
    h.passive();
    // 450 is a temporary refusal and says nothing against MLSD, so it is returned as it is and
    // LIST is not tried.
    h.on("MLSD /d", {reply(450, "busy")});
    EXPECT_EQ(h.client->list("/d").error(), FTPError::response(450, "busy"));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "MLSD /d"}));
  }
  {
    Harness h;
    h.passive();
    h.on("MLSD /d", {reply(226)});  // no preliminary reply: nothing more is read
    h.on("PWD", {reply(257, "\"/next\"")});
    // The second entry is cut in the middle of "type=file". Lines must be put together across
    // blocks before they are parsed, or only one whole entry would remain.
    h.data.chunks = {"type=file;size=1; one\r\ntype=fi", "le; two\r\n"};
    auto entries = h.client->list("/d");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ(*h.client->pwd(), "/next");
  }
  {
    Harness h;
    h.passive();
    h.on("MLSD /d", {reply(150), reply(226)});
    // The two bytes of "é" arrive in different blocks, and a byte that is never valid in UTF-8
    // follows. The text must be joined before it is decoded: the letter then survives, and only
    // the bad byte becomes U+FFFD, the three bytes EF BF BD.
    h.data.chunks = {"type=file; caf\xC3", "\xA9\xFF\r\n"};
    auto entries = h.client->list("/d");
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0].name, "caf\xC3\xA9\xEF\xBF\xBD");
  }
}

// A server that does not know MLSD is sent LIST at once from then on; one that refused
// MLSD for the folder alone is asked with MLSD again.
TEST(FTPClientData, AnUnknownMLSDIsNotSentAgain) {
  for (const int64_t refusal : {500, 502, 550}) {
    SCOPED_TRACE(refusal);
    Harness h;
    h.passive();
    h.on("MLSD /d", {reply(refusal)});
    h.passive();
    h.on("LIST /d", {reply(150), reply(226)});
    // 500 and 502 speak about the command, 550 about the folder. Only the first two may be
    // remembered for the connection.
    const bool unknown = refusal != 550;
    h.passive();
    if (!unknown) h.on("MLSD /e", {reply(150), reply(226)});
    else h.on("LIST /e", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->list("/d"));
    ASSERT_TRUE(h.client->list("/e"));
    const Lines expected = unknown ? Lines{"EPSV", "MLSD /d", "EPSV", "LIST /d", "EPSV", "LIST /e"}
                                   : Lines{"EPSV", "MLSD /d", "EPSV", "LIST /d", "EPSV", "MLSD /e"};
    EXPECT_EQ(h.sent(), expected);
  }
}

TEST(FTPClientData, ListingFailuresUnderTLSAndTheSizeCap) {
  {
    Harness h(corvanthel::ftp_engine::FTPSecurity::implicitTLS);
    h.greet();
    // The loop variable is a plain C string, so one side is made a std::string to compare the
    // characters and not the addresses.
    for (auto l : {"USER bob", "PBSZ 0", "PROT P"}) h.on(l, {reply(l == std::string("USER bob") ? 230 : 200)});
    h.on("TYPE I", {reply(200)});
    ASSERT_TRUE(h.client->connect());
    h.passive();
    // The transfer breaks before any byte has arrived, and the server's completion is the 522.
    // Under TLS this pair is reported as the server's refusal of the secure data connection.
    h.on("MLSD /", {reply(150), reply(522, "SSL connection failed")});
    h.data.errorAfter = FTPError::dataConnection("data connection error: handshake");
    EXPECT_EQ(h.client->list("/").error(), FTPError::dataChannelSecurity());
    EXPECT_TRUE(h.control->pending.empty());  // the completion reply was read
    h.passive();
    // Now a block arrives before the same failure, which shows that the data connection had
    // worked. The error keeps its own text and isn't turned into a refusal.
    h.on("MLSD /", {reply(150), reply(426)});
    h.data.chunks = {"type=file; a\r\n"};
    EXPECT_EQ(h.client->list("/").error(), *h.data.errorAfter);
    // A handshake, certificate or time-out of our own before the first byte is named as
    // it is, not as a refusal by the server.
    h.data.chunks.clear();
    for (const char* cause : {"data connection error: TLS handshake failed: certificate verify failed",
                              "data connection error: the server certificate was rejected",
                              "data connection timed out"}) {
      h.passive();
      h.on("MLSD /", {reply(150), reply(426, "Failure reading network stream.")});
      h.data.errorAfter = FTPError::dataConnection(cause);
      const auto listed = h.client->list("/");
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), *h.data.errorAfter);
      EXPECT_EQ(listed.error().message(), "FTP " + std::string(cause));
      // The 426 must be read in each round, or the MLSD of the next round would get it as its
      // answer.
      EXPECT_TRUE(h.control->pending.empty());
    }
    // A server refusing the data connection outright says so in its first reply.
    h.passive();
    h.on("MLSD /", {reply(522, "Data connections must be encrypted.")});
    EXPECT_EQ(h.client->list("/").error(), FTPError::dataChannelSecurity());
    EXPECT_EQ(h.sent().back(), "MLSD /");  // no fallback to LIST, which would be refused alike
  }
  {
    Harness h;
    h.passive();
    h.on("MLSD /", {reply(150), reply(426)});
    // Without TLS an early break can't be a refusal of a secure connection, so the cause is passed
    // on unchanged.
    h.data.errorAfter = FTPError::dataConnection("data connection error: reset");
    EXPECT_EQ(h.client->list("/").error(), *h.data.errorAfter);
  }
  {
    Harness h;
    h.passive();
    h.on("MLSD /", {reply(150), reply(426)});
    // 65 blocks of 1 MiB pass the 64 MiB limit by one block. The client stops the transfer itself,
    // but must still read the 426 that follows, and that reply must not replace listingTooLarge.
    h.data.chunks.assign(65, std::string(1 << 20, 'x'));
    auto listed = h.client->list("/");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), FTPError::listingTooLarge());
    EXPECT_NE(listed.error().message().find("64 MiB"), std::string::npos);
    EXPECT_TRUE(h.control->pending.empty());
  }
  {
    Harness h;
    h.passive();
    // The data stream ends without an error here, so the completion reply alone tells that the
    // listing is incomplete.
    h.on("MLSD /", {reply(150), reply(451, "local error")});
    EXPECT_EQ(h.client->list("/").error(), FTPError::response(451, "local error"));
  }
}

TEST(FTPClientData, DownloadsFromAnOffset) {
  {
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.data.chunks = {"ab", "cd"};
    std::string got;
    ASSERT_TRUE(h.client->download("f", 0, [&](auto chunk) {
      got.append(chunk.begin(), chunk.end());
      return true;
    }));
    EXPECT_EQ(got, "abcd");
    // From offset 0 no REST is sent.
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f"}));
    EXPECT_GE(h.data.closes, 1);
  }
  {
    Harness h;
    h.passive();
    // REST goes right before RETR, after the passive port is known. Its 350 is the go-ahead for
    // the command that follows.
    h.on("REST 1000", {reply(350)});
    h.on("RETR f", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 1000, [](auto) { return true; }));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "REST 1000", "RETR f"}));
  }
  {
    Harness h;
    h.passive();
    // RETR must not follow a refused REST: the server would send the file from byte 0, and the
    // caller would append that to its first 1000 bytes.
    h.on("REST 1000", {reply(502, "no REST")});
    EXPECT_EQ(h.client->download("f", 1000, [](auto) { return true; }).error(), FTPError::response(502, "no REST"));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "REST 1000"}));
  }
  {
    Harness h;
    h.passive();
    h.on("RETR f", {reply(550, "No such file")});
    // Data is scripted although RETR is refused. The consumer must not see it, and the data
    // connection, already opened, must still be closed.
    h.data.chunks = {"never"};
    bool delivered = false;
    EXPECT_EQ(h.client->download("f", 0, [&](auto) { return delivered = true; }).error().code(), 550);
    EXPECT_FALSE(delivered);
    EXPECT_GE(h.data.closes, 1);
  }
}

TEST(FTPClientData, ANegativeCompletionFailsTheTransferAndABrokenOneKeepsTheControlInStep) {
  {
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150), reply(451, "read error")});
    EXPECT_EQ(h.client->download("f", 0, [](auto) { return true; }).error(), FTPError::response(451, "read error"));
  }
  {
    Harness h;
    h.passive();
    h.on("STOR f", {reply(150), reply(452, "disk full")});
    int calls = 0;
    auto produced = h.client->upload("f", 0, [&]() -> std::optional<std::vector<uint8_t>> {
      // Gives one block of two bytes on the first call and ends the data on the second.
      if (calls++ == 0) return std::vector<uint8_t>{'h', 'i'};
      return std::nullopt;
    });
    // Both bytes were written without an error, yet the upload fails: only the completion reply
    // tells whether the server stored them.
    EXPECT_EQ(produced.error(), FTPError::response(452, "disk full"));
    EXPECT_EQ(h.data.received, "hi");
  }
  {
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150), reply(426, "aborted")});
    h.on("PWD", {reply(257, "\"/\"")});
    h.data.chunks = {"ab"};
    // Two failures meet, the broken data connection and the 426. The caller gets the first because
    // it names the cause, but the 426 must be read all the same.
    h.data.errorAfter = FTPError::dataConnection("data connection error: reset");
    std::string got;
    EXPECT_EQ(h.client->download("f", 0, [&](auto c) {
      got.append(c.begin(), c.end());
      return true;
    }).error(), *h.data.errorAfter);
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(*h.client->pwd(), "/");  // the 426 did not become the PWD reply
  }
  {  // the completion reply never comes either: the control connection is lost too, and
     // that is what the caller hears, so that it reconnects
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150)});
    h.data.errorAfter = FTPError::dataConnection("data connection timed out");
    EXPECT_EQ(h.client->download("f", 0, [](auto) { return true; }).error(),
              FTPError::transport("control connection timed out"));
  }
  {
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150), reply(426, "closed by client")});
    h.data.chunks = {"a", "b", "c"};
    int chunks = 0;
    // The consumer answers false on the first block, as 1 < 1 doesn't hold. Stopping is the
    // caller's choice, so the download succeeds in spite of the 426, and the blocks "b" and "c"
    // are not delivered.
    EXPECT_TRUE(h.client->download("f", 0, [&](auto) { return ++chunks < 1; }));
    EXPECT_EQ(chunks, 1);
    EXPECT_TRUE(h.control->pending.empty());
  }
  {
    Harness h;
    h.passive();
    h.on("STOR f", {reply(226)});  // completion at once: nothing more read
    h.passive();
    h.on("REST 5", {reply(350)});
    // 125 is a preliminary reply like 150, so a completion is still awaited. The producers give no
    // block at all, and an empty upload is a success.
    h.on("STOR g", {reply(125), reply(226)});
    ASSERT_TRUE(h.client->upload("f", 0, []() -> std::optional<std::vector<uint8_t>> { return std::nullopt; }));
    ASSERT_TRUE(h.client->upload("g", 5, []() -> std::optional<std::vector<uint8_t>> { return std::nullopt; }));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "STOR f", "EPSV", "REST 5", "STOR g"}));
  }
}

// The whole file, downloaded from offset 0.
corvanthel::ftp_engine::FTPResult<std::string> fetchAll(Harness& h, const std::string& path) {
  std::string got;
  auto done = h.client->download(path, 0, [&](auto chunk) {
    got.append(chunk.begin(), chunk.end());
    return true;
  });
  // What arrived before a failure is dropped; the caller gets either the whole file or the error.
  if (!done) return corvanthel::base::fail(done.error());
  return got;
}

// Work ahead: with a download announced, the running download sends an EPSV for it while
// its data drains. Servers answer that EPSV after the completion (vsftpd), or refuse it
// at once, before the completion (pure-ftpd, which reads commands during a transfer).
// SIZE asked ahead goes out at once; its replies are read, in order, before the next
// command's or when one is taken, each answer goes to its own path, and a change the
// client makes to a path drops the answer about it.
TEST(FTPClientAhead, SizesAskedAheadAreAnsweredInOrderAndForgottenOnChange) {
  Harness h;
  h.on("SIZE /a", {reply(213, "5")});
  h.on("SIZE /b", {reply(550, "no such file")});
  h.on("SIZE /c", {reply(213, "7")});
  auto a = h.client->askSizeAhead("/a");
  auto b = h.client->askSizeAhead("/b");
  auto c = h.client->askSizeAhead("/c");
  ASSERT_TRUE(a && b && c);
  // All three commands are out before a single reply has been read.
  EXPECT_EQ(h.sent(), (Lines{"SIZE /a", "SIZE /b", "SIZE /c"}));
  // Replies carry no path, only their order. To reach the answer for /b the client must first read
  // the one for /a, which it keeps for the take further down.
  const auto answeredB = h.client->takeSizeAhead("/b");
  ASSERT_TRUE(answeredB);
  // The 550 is an answer without a size. That differs from having no answer, which is what the
  // second take of /b gets.
  EXPECT_FALSE(answeredB->size);
  EXPECT_FALSE(h.client->takeSizeAhead("/b")) << "an answer is taken once";
  h.on("DELE /c", {reply(250)});
  // The reply about /c is still unread when DELE goes out, so it must be read before the 250. The
  // deletion then makes the size outdated, and the take below finds nothing.
  ASSERT_TRUE(h.client->deleteFile("/c"));
  EXPECT_FALSE(h.client->takeSizeAhead("/c"));
  EXPECT_EQ(h.client->takeSizeAhead("/a")->size, std::optional<uint64_t>(5));
  b.reset();
  h.on("SIZE /d", {reply(213, "9")});
  auto dropped = h.client->askSizeAhead("/d");
  // Dropping the handle doesn't call back the command already sent. Its 213 still arrives and must
  // be read and thrown away, or PWD would get it as its reply.
  dropped.reset();
  h.on("PWD", {reply(257, "\"/home\"")});
  EXPECT_EQ(*h.client->pwd(), "/home");
}

TEST(FTPClientAhead, TellsTheAheadReplyFromTheCompletionInEitherOrder) {
  const auto ahead = reply(229, "Extended (|||7000|)");
  struct Case {
    const char* what;
    std::vector<FTPResponse> afterRetr;   // scripted for "RETR f", the 150 first
    std::vector<FTPResponse> afterEpsv;   // scripted for the EPSV sent ahead
    std::optional<int64_t> failure;       // the code "RETR f" fails with
    bool usesAheadPort;                   // "RETR g" goes to port 7000 without an EPSV
  };
  // Replies to the EPSV queue up behind those of RETR f. A completion listed with RETR f therefore
  // arrives before the EPSV's reply, and one listed after the EPSV's reply arrives behind it. The
  // first two rows give 150, 226, 229 and 150, 229, 226. Only the codes tell the two apart: 229 or
  // the 500 for an unknown command belongs to the EPSV; 226, 426 and 451 complete the transfer.
  const Case cases[] = {
      {"answered after the completion", {reply(150), reply(226)}, {ahead}, std::nullopt, true},
      {"answered before the completion", {reply(150)}, {ahead, reply(226)}, std::nullopt, true},
      {"refused during the transfer", {reply(150)}, {reply(500, "Unknown command"), reply(226)}, std::nullopt, false},
      {"refused after the completion", {reply(150), reply(226)}, {reply(500, "Unknown command")}, std::nullopt, false},
      {"451 then the EPSV's reply", {reply(150), reply(451, "read error")}, {ahead}, 451, true},
      {"EPSV's reply then 426", {reply(150)}, {ahead, reply(426, "aborted")}, 426, true},
      {"refused, then 426", {reply(150)}, {reply(500, "Unknown command"), reply(426, "aborted")}, 426, false},
      {"426, then refused", {reply(150), reply(426, "aborted")}, {reply(500, "Unknown command")}, 426, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.passive();
    h.on("RETR f", c.afterRetr);
    h.on("EPSV", c.afterEpsv);
    // When the EPSV sent ahead brought no port, "RETR g" needs an EPSV of its own, which is
    // answered with port 6446.
    if (!c.usesAheadPort) h.passive();
    h.on("RETR g", {reply(150), reply(226)});
    h.on("PWD", {reply(257, "\"/home\"")});
    h.data.chunks = {"ab"};
    // The returned handle keeps the announcement alive and must be held until "g" has run.
    auto next = h.client->announceDownload("g", 0);
    auto first = h.client->download("f", 0, [](auto) { return true; });
    if (c.failure) {
      ASSERT_FALSE(first);
      // A failed "f" gives its own code and doesn't take the port for "g" with it: the rows with
      // 451 and 426 after a 229 still use port 7000.
      EXPECT_EQ(first.error().code(), *c.failure);
    } else {
      EXPECT_TRUE(first) << first.error().message();
    }
    EXPECT_EQ(*fetchAll(h, "g"), "ab");
    EXPECT_EQ(*h.client->pwd(), "/home");  // every reply went to its own command
    const Lines viaAheadPort{"EPSV", "RETR f", "EPSV", "RETR g", "PWD"};
    const Lines viaNewEPSV{"EPSV", "RETR f", "EPSV", "EPSV", "RETR g", "PWD"};
    EXPECT_EQ(h.sent(), c.usesAheadPort ? viaAheadPort : viaNewEPSV);
    // One connection for each file, so the second entry is the one for "g", and its port tells
    // which EPSV reply was used.
    ASSERT_EQ(h.dataCalls.size(), 2u);
    EXPECT_EQ(std::get<1>(h.dataCalls[1]), c.usesAheadPort ? 7000 : 6446);
  }
}

TEST(FTPClientAhead, AsksAheadOnlyForAnAnnouncedDownloadThatWaits) {
  {  // nothing announced, or the announcement dropped: nothing sent during the transfer
    Harness h;
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    // The handle is given up at once, which withdraws the announcement before the second download
    // starts.
    h.client->announceDownload("g", 0).reset();
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "RETR f"}));
  }
  {  // the announced download itself runs: it asks nothing ahead for itself
    Harness h;
    // Path and offset match the download that runs next, so it counts as this announcement being
    // taken up, even while the handle is still held.
    auto announced = h.client->announceDownload("f", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f"}));
  }
  {  // uploads and listings send nothing ahead
    Harness h;
    auto announced = h.client->announceDownload("g", 0);
    h.passive();
    h.on("STOR f", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->upload("f", 0, []() -> std::optional<std::vector<uint8_t>> { return std::nullopt; }));
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "STOR f"}));
  }
  {  // a server that refused once is not asked ahead again on that connection
    Harness h;
    auto second = h.client->announceDownload("g", 0);
    // The third announcement is what gives the test its meaning: while "g" runs, "h" still waits,
    // and an EPSV would go out for it if the earlier refusal were forgotten.
    auto third = h.client->announceDownload("h", 0);
    h.passive();
    h.on("RETR f", {reply(150)});
    h.on("EPSV", {reply(500, "Unknown command"), reply(226)});
    h.passive();
    h.on("RETR g", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    ASSERT_TRUE(h.client->download("g", 0, [](auto) { return true; }));
    // The second EPSV is the refused one sent ahead, the third is the one "g" needs for itself.
    // None follows RETR g.
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "EPSV", "RETR g"}));
  }
}

// After the download before it, the announced one is started ahead: its data connection
// opened to the port asked for ahead and its RETR sent; its own download takes them up.
TEST(FTPClientAhead, TheAnnouncedDownloadIsStartedAheadAndGivenBackWhenNotTakenUp) {
  const auto ahead = reply(229, "Extended (|||7000|)");
  {  // withdrawn on an idle client: the data connection closed, the replies read and dropped
    Harness h;
    auto next = h.client->announceDownload("g", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    // Both replies are scripted for the transfer nobody takes up. Withdrawing it must close the
    // data connection and read the 150 and the 426.
    h.on("RETR g", {reply(150), reply(426, "closed by client")});
    h.on("SIZE f", {reply(213, "2")});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    // RETR g is already out when the download of "f" returns, before anyone has asked for "g".
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "RETR g"}));
    const int closesBefore = h.data.closes;
    next.reset();
    EXPECT_GT(h.data.closes, closesBefore);
    EXPECT_TRUE(h.control->pending.empty());
    // The right size shows that no reply to the withdrawn RETR was left to be taken for the one to
    // SIZE.
    EXPECT_EQ(*h.client->size("f"), 2u);
  }
  {  // another command comes first: the transfer started ahead is given back before it
    Harness h;
    auto next = h.client->announceDownload("g", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    // This time the given-up transfer completes with 226. Its two replies stand before the one to
    // PWD and must be read and dropped first.
    h.on("RETR g", {reply(150), reply(226)});
    h.on("PWD", {reply(257, "\"/home\"")});
    h.passive();
    h.on("STOR u", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    EXPECT_EQ(*h.client->pwd(), "/home");
    ASSERT_TRUE(h.client->upload("u", 0, []() -> std::optional<std::vector<uint8_t>> { return std::nullopt; }));
    // The upload asks for a new port, since 7000 was used by the transfer given back, and RETR g
    // is not sent again after it.
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "RETR g", "PWD", "EPSV", "STOR u"}));
  }
  {  // another download comes first, or the announced one from another offset
    Harness h;
    auto next = h.client->announceDownload("g", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    // The first of two steps for the same line: this one answers the start ahead from byte 0,
    // which is given back because the caller wants the file from byte 1. The second follows REST
    // 1.
    h.on("RETR g", {reply(150), reply(426)});
    h.passive();
    h.on("REST 1", {reply(350)});
    h.on("RETR g", {reply(150), reply(226)});
    h.data.chunks = {"ab"};
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    std::string got;
    ASSERT_TRUE(h.client->download("g", 1, [&](auto chunk) {
      got.append(chunk.begin(), chunk.end());
      return true;
    }));
    // Every connection replays "ab", so a block taken from the abandoned transfer would make this
    // "abab".
    EXPECT_EQ(got, "ab");
    // The announced download from byte 0 still waits, so the one from 1 asks ahead for it.
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "RETR g", "EPSV", "REST 1", "RETR g", "EPSV"}));
  }
  {  // the announced file vanished: its download fails with the server's reply, cleanly
    Harness h;
    auto next = h.client->announceDownload("gone", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    // The refusal arrives for a command sent ahead. It must be kept for the download of "gone" and
    // must not fail "f", which has already succeeded.
    h.on("RETR gone", {reply(550, "Failed to open file.")});
    h.on("PWD", {reply(257, "\"/home\"")});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    const int closesBefore = h.data.closes;
    bool delivered = false;
    auto gone = h.client->download("gone", 0, [&](auto) { return delivered = true; });
    EXPECT_EQ(gone.error(), FTPError::response(550, "Failed to open file."));
    EXPECT_FALSE(delivered);
    // The data connection opened ahead must be closed when its download reports the refusal,
    // though no data was moved over it.
    EXPECT_GT(h.data.closes, closesBefore);
    EXPECT_EQ(*h.client->pwd(), "/home");
  }
  {  // the port named ahead cannot be connected to: nothing is started, a new one is asked for
    Harness h;
    auto next = h.client->announceDownload("g", 0);
    // Call 0 is the connection for "f", call 1 the one tried ahead to port 7000.
    h.failingCall = 1;
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    h.passive();
    h.on("RETR g", {reply(150), reply(226)});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    // RETR g must not be sent without a data connection, and the failed try doesn't show in the
    // result of "f".
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV"}));
    EXPECT_TRUE(h.client->download("g", 0, [](auto) { return true; }));
    // Three tries: 6446 for "f", 7000 in vain, then 6446 from the new EPSV. The error of the
    // second is reported to nobody, as "g" still succeeds.
    ASSERT_EQ(h.dataCalls.size(), 3u);
    EXPECT_EQ(std::get<1>(h.dataCalls[1]), 7000);
    EXPECT_EQ(std::get<1>(h.dataCalls[2]), 6446);
    EXPECT_EQ(h.sent(), (Lines{"EPSV", "RETR f", "EPSV", "EPSV", "RETR g"}));
  }
  {  // a download started ahead still needs its 226: a negative completion fails it
    Harness h;
    auto next = h.client->announceDownload("g", 0);
    h.passive();
    h.on("RETR f", {reply(150), reply(226)});
    h.on("EPSV", {ahead});
    h.on("RETR g", {reply(150), reply(451, "read error")});
    ASSERT_TRUE(h.client->download("f", 0, [](auto) { return true; }));
    // The 150 and the data alone don't make a download complete. The 451 waiting behind them must
    // reach the caller of "g", as it would without the start ahead.
    EXPECT_EQ(h.client->download("g", 0, [](auto) { return true; }).error(), FTPError::response(451, "read error"));
  }
}

}  // namespace

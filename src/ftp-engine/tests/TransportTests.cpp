// The socket transport and the connector against small fake servers.

#include <gtest/gtest.h>

#include <chrono>

#include "ftp-engine/FTPConnector.h"
#include "ftp-engine/FTPSocketTransport.h"
#include "FakeServer.h"

namespace {

using namespace std::chrono_literals;
using corvanthel::ftp_engine::FTPError;
using ftptest::FakeServer;

// `timeout` limits the channel's waiting for replies and is separate from the five seconds allowed
// for connecting, so a test can shorten it alone.
std::unique_ptr<corvanthel::ftp_engine::SocketControlChannel> controlTo(int port, std::chrono::milliseconds timeout = 2000ms) {
  auto socket = corvanthel::base::TcpSocket::connect("127.0.0.1", port, corvanthel::base::Deadline::after(5s));
  EXPECT_TRUE(socket);
  return std::make_unique<corvanthel::ftp_engine::SocketControlChannel>(corvanthel::ftp_engine::FTPStream(std::move(*socket)), timeout, nullptr);
}

TEST(SocketControlChannel, CutsRepliesArrivingInPiecesAndDecodesSplitCharacters) {
  FakeServer server([](corvanthel::base::TcpSocket& s) {
    // "é" is split across two writes, and a multi-line reply across three.
    for (const char* piece : {"257 \"/caf\xC3", "\xA9\" ok\r\n211-a\r\n", " b\r\n211", " end\r\n200 two\r\n2", "01 \xFF\r\n"}) {
      FakeServer::say(s, piece);
      // The pause makes it likely that each piece arrives in a read of its own; sent back to back,
      // they could be merged and the cuts would go untested.
      std::this_thread::sleep_for(20ms);
    }
    FakeServer::drain(s);
  });
  auto control = controlTo(server.port());
  EXPECT_EQ(control->readResponse()->text(), "\"/caf\xC3\xA9\" ok");
  // This reply arrives behind the first one and is completed by two later pieces, so the channel
  // must keep what it has read beyond a reply for the next call.
  EXPECT_EQ(control->readResponse()->lines, (std::vector<std::string>{"a", "b", "end"}));
  EXPECT_EQ(control->readResponse()->code, 200);
  // The code "201" was itself split after its first digit. The byte FF is not valid UTF-8 and
  // comes out as the replacement character U+FFFD.
  EXPECT_EQ(control->readResponse()->text(), "\xEF\xBF\xBD");
}

TEST(SocketControlChannel, SendsLinesWithCRLF) {
  // Declared outside the block so that the server object is gone before the text is compared, as
  // its handler is what writes it.
  std::string heard;
  {
    FakeServer server([&](corvanthel::base::TcpSocket& s) {
      char buffer[64];
      size_t total = 0;
      // Six bytes are "NOOP" plus CR and LF. TCP may deliver them in several reads, hence the
      // loop; an error or an early end leaves `total` short and the comparison fails.
      while (total < 6) {
        auto got = s.readSome(buffer + total, sizeof buffer - total, corvanthel::base::Deadline::after(5s));
        if (!got || *got == 0) break;
        total += *got;
      }
      heard.assign(buffer, total);
    });
    auto control = controlTo(server.port());
    ASSERT_TRUE(control->send("NOOP"));
  }
  EXPECT_EQ(heard, "NOOP\r\n");
}

TEST(SocketControlChannel, RepliesBeforeACloseStayReadableThenTheCloseIsReported) {
  // The handler returns right after writing, so the close follows the reply closely and may be
  // noticed by the client before the reply has been read.
  FakeServer server([](corvanthel::base::TcpSocket& s) { FakeServer::say(s, "421 going away\r\n"); });
  auto control = controlTo(server.port());
  EXPECT_EQ(control->readResponse()->code, 421);
  EXPECT_EQ(control->readResponse().error(), FTPError::transport("control connection closed"));
  // Once the close has been seen, sending fails with the same error as reading.
  EXPECT_EQ(control->send("NOOP").error(), FTPError::transport("control connection closed"));
}

TEST(SocketControlChannel, AServerThatStopsMidReplyEndsInTheTimeOutAndTheConnectionStaysLost) {
  FakeServer server([](corvanthel::base::TcpSocket& s) {
    // The hyphen opens a multi-line reply that no "220 " line ever ends, so the channel has bytes
    // but no complete reply to return.
    FakeServer::say(s, "220-Welcome\r\n and more");
    FakeServer::drain(s);
  });
  auto control = controlTo(server.port(), 300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(control->readResponse().error(), FTPError::transport("control connection timed out"));
  // The bound is ten times the 300 ms limit, which leaves room for a slow machine while still
  // catching a wait that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // The second read must not start afresh: a late rest of the old reply could otherwise be taken
  // as the answer to a new command.
  EXPECT_EQ(control->readResponse().error(), FTPError::transport("control connection timed out"));
}

TEST(FTPConnector, EndsInTheTimeOutWhenTheGreetingStopsHalfWay) {
  FakeServer server([](corvanthel::base::TcpSocket& s) {
    // Both lines carry the hyphen, so the greeting remains open although each line is complete in
    // itself.
    FakeServer::say(s, "220-Welcome to the slow server\r\n220-still talking\r\n");
    FakeServer::drain(s);
  });
  corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", server.port(), "anonymous", "", corvanthel::ftp_engine::FTPSecurity::none, {}};
  corvanthel::ftp_engine::FTPTimeouts timeouts;
  timeouts.reply = 300ms;
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config, timeouts);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), FTPError::transport("control connection timed out"));
  EXPECT_EQ(client.error().message(), "FTP connection error: control connection timed out");
}

TEST(FTPConnector, ClosesTheConnectionWhenTheLoginFails) {
  bool closedByClient = false;
  {
    FakeServer server([&](corvanthel::base::TcpSocket& s) {
      FakeServer::say(s, "220 hi\r\n");
      if (FakeServer::hear(s) == "USER bob") FakeServer::say(s, "530 Not logged in\r\n");
      char c;
      auto got = s.readSome(&c, 1, corvanthel::base::Deadline::after(5s));
      // A read of 0 bytes is the orderly end of the stream. A time-out gives an error and any
      // further byte gives 1, so both leave the flag false.
      closedByClient = got && *got == 0;
    });
    corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", server.port(), "bob", "pw", corvanthel::ftp_engine::FTPSecurity::none, {}};
    auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), FTPError::authFailed("Not logged in"));
  }
  // Checked after the block, when the server object is gone and its handler can no longer change
  // the flag.
  EXPECT_TRUE(closedByClient);
}

TEST(FTPConnector, ImplicitTLSAgainstAPlainServerFailsTheHandshake) {
  FakeServer server([](corvanthel::base::TcpSocket& s) {
    FakeServer::say(s, "220 plain text only\r\n");
    FakeServer::drain(s);
  });
  bool asked = false;
  corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", server.port(), "bob", "pw", corvanthel::ftp_engine::FTPSecurity::implicitTLS,
                              [&](auto&&...) {
                                asked = true;
                                return corvanthel::ftp_engine::FTPTrustDecision::accept;
                              }};
  corvanthel::ftp_engine::FTPTimeouts timeouts;
  timeouts.reply = 2000ms;
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config, timeouts);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), FTPError::Kind::transport);
  EXPECT_EQ(client.error().text().rfind("control connection error: ", 0), 0u) << client.error().text();
  // The plain greeting is not a TLS record, so the handshake breaks off before any certificate is
  // received and the trust callback has nothing to decide.
  EXPECT_FALSE(asked);
}

// A port nothing listens on: bound, named, closed again.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
  // tells which, in network byte order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A passive port that refuses the connection fails the listing with that cause; the
// control connection is not lost by it and answers the next command.
TEST(FTPConnector, ARefusedDataConnectionNamesItsCauseAndTheControlConnectionStays) {
  const int refusing = closedPort();
  FakeServer server([refusing](corvanthel::base::TcpSocket& s) {
    FakeServer::say(s, "220 hi\r\n");
    // The replies cover what the login, the listing and PWD need, and other commands get a 500 so
    // that the client is never left waiting. EPSV names the refusing port between the bars, which
    // sends the data connection there.
    for (std::string line = FakeServer::hear(s); !line.empty(); line = FakeServer::hear(s)) {
      if (line == "USER anonymous") FakeServer::say(s, "230 in\r\n");
      else if (line == "TYPE I") FakeServer::say(s, "200 binary\r\n");
      else if (line == "EPSV") FakeServer::say(s, "229 Extended (|||" + std::to_string(refusing) + "|)\r\n");
      else if (line == "PWD") FakeServer::say(s, "257 \"/still\" here\r\n");
      else FakeServer::say(s, "500 what\r\n");
    }
  });
  corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", server.port(), "anonymous", "", corvanthel::ftp_engine::FTPSecurity::none, {}};
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  ASSERT_TRUE(client) << client.error().message();
  const auto listed = (*client)->list("/");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), FTPError::Kind::dataConnection);
  // An EPSV reply holds a port but no host, so the address in the message is that of the control
  // connection. The system's own reason ends the text.
  EXPECT_EQ(listed.error().message(), "FTP data connection error: cannot connect to 127.0.0.1 port " +
                                          std::to_string(refusing) + ": Connection refused")
      << listed.error().message();
  // Getting the path back shows that the next reply still belongs to the next command after the
  // failed listing.
  EXPECT_EQ(*(*client)->pwd(), "/still");
  (*client)->close();
}

// A line sent behind the reply that accepts AUTH TLS was never protected, whoever wrote
// it: taking it as the answer to the next command would shift every later reply.
TEST(FTPConnector, ExplicitTLSRefusesAServerThatSendsRepliesBeforeTheHandshake) {
  bool handshakeAsked = false;
  FakeServer server([](corvanthel::base::TcpSocket& s) {
    FakeServer::say(s, "220 hi\r\n");
    // Both replies go out in one write, so the extra line is normally in the client's buffer
    // together with the 234, before the handshake starts.
    if (FakeServer::hear(s) == "AUTH TLS") FakeServer::say(s, "234 go ahead\r\n331 planted\r\n");
    FakeServer::drain(s);
  });
  corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", server.port(), "bob", "pw",
                                                 corvanthel::ftp_engine::FTPSecurity::explicitTLS,
                                                 [&](auto&&...) {
                                                   handshakeAsked = true;
                                                   return corvanthel::ftp_engine::FTPTrustDecision::accept;
                                                 }};
  corvanthel::ftp_engine::FTPTimeouts timeouts;
  timeouts.reply = 2000ms;
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config, timeouts);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), FTPError::transport(std::string(corvanthel::ftp_engine::unprotectedRepliesText)));
  EXPECT_EQ(client.error().message(),
            "FTP connection error: the server sent unprotected data before the TLS handshake; the connection "
            "was refused");
  // The refusal comes before any handshake, so no certificate is ever presented to the callback.
  EXPECT_FALSE(handshakeAsked);
}

TEST(SocketDataConnection, DeliversBlocksUntilTheEndAndStopsWhenAsked) {
  const std::string payload(1 << 20, 'z');
  // The handler returns once the payload is written, and the end of the stream that follows is
  // what lets receive() finish.
  FakeServer server([&](corvanthel::base::TcpSocket& s) { FakeServer::say(s, payload); });
  auto socket = corvanthel::base::TcpSocket::connect("127.0.0.1", server.port(), corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(socket);
  corvanthel::ftp_engine::SocketDataConnection data(corvanthel::ftp_engine::FTPStream(std::move(*socket)), 2000ms, nullptr);
  std::string got;
  ASSERT_TRUE(data.receive([&](auto chunk) {
    got.append(chunk.begin(), chunk.end());
    return true;
  }));
  // The payload is 1 MiB, so it arrives in many blocks; the comparison covers their order as well
  // as their total length.
  EXPECT_EQ(got, payload);
  EXPECT_TRUE(data.close());
  // Closing a second time succeeds as well, so callers need not track whether it has been done.
  EXPECT_TRUE(data.close());
}

TEST(SocketDataConnection, SendWritesEveryBlockAndThenEndsTheStream) {
  std::string heard;
  {
    FakeServer server([&](corvanthel::base::TcpSocket& s) {
      char buffer[4096];
      for (;;) {
        auto got = s.readSome(buffer, sizeof buffer, corvanthel::base::Deadline::after(5s));
        // The client sends no length, so the end of the stream is the reader's only sign that the
        // data is complete.
        if (!got || *got == 0) break;
        heard.append(buffer, *got);
      }
    });
    auto socket = corvanthel::base::TcpSocket::connect("127.0.0.1", server.port(), corvanthel::base::Deadline::after(5s));
    ASSERT_TRUE(socket);
    corvanthel::ftp_engine::SocketDataConnection data(corvanthel::ftp_engine::FTPStream(std::move(*socket)), 2000ms, nullptr);
    int calls = 0;
    ASSERT_TRUE(data.send([&]() -> std::optional<std::vector<uint8_t>> {
      // `calls` has already been raised when the letter is computed: the first block is 'a' + 1,
      // which is 'b', followed by 'c' and 'd'. The fourth call ends the data.
      if (calls++ < 3) return std::vector<uint8_t>(1000, uint8_t('a' + calls));
      return std::nullopt;
    }));
  }
  EXPECT_EQ(heard, std::string(1000, 'b') + std::string(1000, 'c') + std::string(1000, 'd'));
}

}  // namespace

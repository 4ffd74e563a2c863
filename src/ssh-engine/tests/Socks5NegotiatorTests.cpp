/*
 * Drives the SOCKS5 negotiator with client bytes and compares the events it returns with exact
 * lists, so a missing, extra or reordered event fails. Most inputs are built by joining a greeting
 * and a request, and the expected lists are joined the same way from the accepted greeting and
 * what follows it. A table runs each handshake whole and byte by byte. The other tests follow one
 * negotiator through several feeds, because what it does with later bytes depends on whether it is
 * still negotiating, has given a connect or has closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh-engine/Socks5Negotiator.h"

namespace corvanthel::ssh_engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<Socks5Event>;
using Send = Socks5Event::Send;
using Connect = Socks5Event::Connect;
using Close = Socks5Event::Close;

// The left side is taken by value, so a shared constant such as kGreeting stays unchanged when a
// request is joined to it.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A reply is version 5, the code, a reserved zero, address type 1 (IPv4), four address bytes and
// two port bytes: ten bytes, with address and port zero.
Bytes reply(std::uint8_t code) { return {0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0}; }

// Version 5, one method offered, method 0 (no authentication). Requests in these tests are put
// after it, since a request is read only once a greeting was accepted.
const Bytes kGreeting = {0x05, 0x01, 0x00};
const Events kAccepted = {{Send{{0x05, 0x00}}}};

Events feedWhole(Socks5Negotiator& n, const Bytes& input) { return n.feed(input); }

// Gathers the events of all the one-byte feeds in order, so the result can be compared directly
// with that of one whole feed.
Events feedByteByByte(Socks5Negotiator& n, const Bytes& input) {
  Events all;
  for (std::uint8_t b : input) {
    for (auto& e : n.feed(Bytes{b})) all.push_back(std::move(e));
  }
  return all;
}

Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The expected list is complete: an empty one, or kAccepted alone, means that the negotiator is
// still waiting for bytes.
struct Case {
  const char* name;
  Bytes input;
  Events expected;
};

// Every case gives the same events whether its bytes arrive at once or one at a time.
TEST(Socks5Negotiator, AnswersEachHandshakeAsTheProtocolSubsetSays) {
  // Lengths and ports are written out by hand and must match the text beside them. "example.com"
  // has length byte 0x0B (11), and its port 0x01, 0xBB is 1 * 256 + 187 = 443. In the HTTP case
  // 'E' (69) is read as the method count, so the refusal comes after 2 + 69 = 71 of the 75 bytes,
  // and the last four add no event. In the ill-formed name the cut-off pair 0xE2, 0x82 gives one
  // replacement character, but 0xC0, 0xAF gives two.
  const std::vector<Case> cases = {
      {"greeting offering no authentication", kGreeting, kAccepted},
      {"no authentication anywhere in the list", {0x05, 0x02, 0x02, 0x00}, kAccepted},
      {"greeting version byte is not examined", {0x04, 0x01, 0x00}, kAccepted},
      {"only username and password offered",
       {0x05, 0x01, 0x02},
       {{Send{{0x05, 0xFF}}}, {Close{Socks5Refusal::noAcceptableMethod}}}},
      {"no methods at all",
       {0x05, 0x00},
       {{Send{{0x05, 0xFF}}}, {Close{Socks5Refusal::noAcceptableMethod}}}},
      {"garbage: an HTTP request",
       text(
           "GET / HTTP/1.1\r\nHost: example.com\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n"),
       {{Send{{0x05, 0xFF}}}, {Close{Socks5Refusal::noAcceptableMethod}}}},
      {"IPv4 connect", kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 192, 168, 1, 10, 0x00, 0x50},
       kAccepted + Events{{Connect{"192.168.1.10", 80}}}},
      {"IPv4 without leading zeros",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 10, 0, 0, 7, 0x1F, 0x90},
       kAccepted + Events{{Connect{"10.0.0.7", 8080}}}},
      {"domain name connect",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x03, 0x0B} + text("example.com") + Bytes{0x01, 0xBB},
       kAccepted + Events{{Connect{"example.com", 443}}}},
      {"empty domain name", kGreeting + Bytes{0x05, 0x01, 0x00, 0x03, 0x00, 0x00, 0x16},
       kAccepted + Events{{Connect{"", 22}}}},
      {"domain name in UTF-8 kept as it is",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x03, 0x0A} + text("b\u00FCcher.de") + Bytes{0x00, 0x50},
       kAccepted + Events{{Connect{"b\u00FCcher.de", 80}}}},
      {"ill-formed UTF-8 becomes replacement characters",
       kGreeting +
           Bytes{0x05, 0x01, 0x00, 0x03, 0x07, 'a', 0xFF, 0xE2, 0x82, 'b', 0xC0, 0xAF, 0x00, 0x50},
       kAccepted + Events{{Connect{"a\uFFFD\uFFFDb\uFFFD\uFFFD", 80}}}},
      {"IPv6 loopback", kGreeting + Bytes{0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0,    0,
                                          0,    0,    0,    0,    0, 0, 0, 0, 1, 0x00, 0x16},
       kAccepted + Events{{Connect{"0:0:0:0:0:0:0:1", 22}}}},
      {"IPv6 groups in lower-case hexadecimal, never shortened",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0D, 0xB8, 0, 0,    0,
                         0,    0,    0,    0,    0,    0xAB, 0xCD, 0,    1, 0xFF, 0xFF},
       kAccepted + Events{{Connect{"2001:db8:0:0:0:0:abcd:1", 65535}}}},
      {"request version other than 5 is closed without a reply",
       kGreeting + Bytes{0x04, 0x01, 0x00, 0x01},
       kAccepted + Events{{Close{Socks5Refusal::badVersion}}}},
      {"unknown address type is refused at the fourth byte",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x02},
       kAccepted + Events{{Send{reply(0x08)}}, {Close{Socks5Refusal::addressTypeNotSupported}}}},
      {"BIND is refused once the whole request is there",
       kGreeting + Bytes{0x05, 0x02, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50},
       kAccepted + Events{{Send{reply(0x07)}}, {Close{Socks5Refusal::commandNotSupported}}}},
      {"UDP ASSOCIATE is refused", kGreeting + Bytes{0x05, 0x03, 0x00, 0x03, 0x01, 'h', 0x00, 0x50},
       kAccepted + Events{{Send{reply(0x07)}}, {Close{Socks5Refusal::commandNotSupported}}}},
      {"port 0 never reaches a connect",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x00},
       kAccepted + Events{{Send{reply(0x01)}}, {Close{Socks5Refusal::portZero}}}},
      {"truncated greeting waits", {0x05, 0x03, 0x00, 0x01}, {}},
      {"truncated IPv4 request waits",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00}, kAccepted},
      {"truncated domain request before its length byte waits",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x03}, kAccepted},
      {"truncated domain request waits",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x03, 0x04, 'h', 'o', 's', 't', 0x00}, kAccepted},
      {"truncated BIND waits for its address", kGreeting + Bytes{0x05, 0x02, 0x00, 0x01, 127, 0},
       kAccepted},
      {"truncated IPv6 request waits",
       kGreeting + Bytes{0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, kAccepted},
  };
  for (const auto& c : cases) {
    // Each way of feeding gets its own negotiator, because one that has already answered a
    // handshake would treat the same bytes as later input.
    Socks5Negotiator whole;
    EXPECT_EQ(feedWhole(whole, c.input), c.expected) << c.name << " (in one feed)";
    Socks5Negotiator pieces;
    EXPECT_EQ(feedByteByByte(pieces, c.input), c.expected) << c.name << " (one byte at a time)";
  }
}

TEST(Socks5Negotiator, ARequestInPiecesConnectsOnlyWithItsLastByte) {
  Socks5Negotiator n;
  EXPECT_EQ(n.feed(kGreeting), kAccepted);
  const Bytes request =
      Bytes{0x05, 0x01, 0x00, 0x03, 0x0B} + text("example.com") + Bytes{0x01, 0xBB};
  // Stops one byte short: the request has 5 + 11 + 2 = 18 bytes, so the first 17 must give no
  // event and leave the negotiation open.
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    EXPECT_TRUE(n.feed(Bytes{request[i]}).empty()) << "byte " << i;
    EXPECT_TRUE(n.negotiating());
  }
  EXPECT_EQ(n.feed(Bytes{request.back()}), (Events{{Connect{"example.com", 443}}}));
  EXPECT_FALSE(n.negotiating());
}

TEST(Socks5Negotiator, BytesAfterTheRequestAreKeptForTheConnection) {
  Socks5Negotiator n;
  const Bytes request = {0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50};
  const Events events = n.feed(kGreeting + request + text("GET /"));
  EXPECT_EQ(events, (kAccepted + Events{{Connect{"127.0.0.1", 80}}}));
  // After the connect, new bytes give no event and are added behind those that came in the same
  // read as the request.
  EXPECT_TRUE(n.feed(text(" HTTP/1.0\r\n")).empty());
  EXPECT_EQ(n.buffered(), text("GET / HTTP/1.0\r\n"));
  EXPECT_EQ(n.takeBuffered(), text("GET / HTTP/1.0\r\n"));
  EXPECT_TRUE(n.buffered().empty());
  // Taking the bytes empties the buffer but does not end the collecting: later input is held again
  // until the next take.
  EXPECT_TRUE(n.feed(text("more")).empty());
  EXPECT_EQ(n.takeBuffered(), text("more"));
}

TEST(Socks5Negotiator, AClientThatFillsTheBufferWhileConnectingIsClosed) {
  Socks5Negotiator n;
  (void)n.feed(kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50});
  // The loop reaches the limit exactly only while kMaxBuffered is a multiple of 16 KiB. With
  // another limit its last chunk would go over and close the negotiator too early.
  const Bytes chunk(16 * 1024, 'x');
  for (std::size_t held = 0; held < Socks5Negotiator::kMaxBuffered; held += chunk.size()) {
    EXPECT_TRUE(n.feed(chunk).empty()) << held;
  }
  EXPECT_EQ(n.buffered().size(), Socks5Negotiator::kMaxBuffered);
  // A full buffer is still allowed; the first byte beyond it closes. No Send comes before this
  // Close, unlike the refusals of a request's command or address type.
  EXPECT_EQ(n.feed(Bytes{'y'}), (Events{{Close{Socks5Refusal::bufferFull}}}));
  // The close also drops what was held, and the chunk fed next is neither answered nor stored.
  EXPECT_TRUE(n.buffered().empty());
  EXPECT_TRUE(n.feed(chunk).empty());
  EXPECT_TRUE(n.buffered().empty());

  // The same limit holds when the whole flood comes with the handshake in one read.
  Socks5Negotiator flooded;
  const Bytes request = {0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50};
  // Both events come from a single feed, connect first, so an owner must go on through the list
  // after a connect and handle the close behind it.
  EXPECT_EQ(flooded.feed(kGreeting + request + Bytes(Socks5Negotiator::kMaxBuffered + 1, 'x')),
            (kAccepted + Events{{Connect{"127.0.0.1", 80}}, {Close{Socks5Refusal::bufferFull}}}));
}

TEST(Socks5Negotiator, NothingIsAnsweredAfterARefusal) {
  // One refusal from each stage: the method list, the request version, the address type and, once
  // the address and port are in, the command.
  const std::vector<Bytes> refused = {
      {0x05, 0x01, 0x02},
      kGreeting + Bytes{0x04, 0x01, 0x00, 0x01},
      kGreeting + Bytes{0x05, 0x01, 0x00, 0x09},
      kGreeting + Bytes{0x05, 0x02, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50},
  };
  for (const auto& input : refused) {
    Socks5Negotiator n;
    const Events events = n.feed(input);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<Close>(events.back().value));
    EXPECT_FALSE(n.negotiating());
    // A complete, valid handshake would normally give two events. Getting none shows that a
    // refusal is final and the negotiator does not start over.
    EXPECT_TRUE(
        n.feed(kGreeting + Bytes{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50}).empty());
  }
}

TEST(Socks5Negotiator, RepliesAreTenBytesWithAZeroBoundAddress) {
  EXPECT_EQ(Socks5Negotiator::successReply(), reply(0x00));
  EXPECT_EQ(Socks5Negotiator::reply(Socks5ReplyCode::generalFailure), reply(0x01));
  EXPECT_EQ(Socks5Negotiator::reply(Socks5ReplyCode::commandNotSupported), reply(0x07));
  EXPECT_EQ(Socks5Negotiator::reply(Socks5ReplyCode::addressTypeNotSupported), reply(0x08));
  // The list is written by hand, so a new refusal is checked for a message only when it is added
  // here.
  for (auto r : {Socks5Refusal::noAcceptableMethod, Socks5Refusal::badVersion,
                 Socks5Refusal::commandNotSupported, Socks5Refusal::addressTypeNotSupported,
                 Socks5Refusal::portZero, Socks5Refusal::bufferFull}) {
    EXPECT_FALSE(socks5RefusalMessage(r).empty());
  }
}

}  // namespace
}  // namespace corvanthel::ssh_engine

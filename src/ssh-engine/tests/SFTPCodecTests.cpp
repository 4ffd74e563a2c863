/*
 * Tests the SFTP packet codec and the client above it without a server, on packets built by hand
 * with P. The codec tests compare encoded requests with framed bytes and hand bare packet bodies
 * to parseResponse; the client tests push framed bytes into receive and look at what a
 * ScriptedChannel recorded. Where a client call blocks for its answer, a second thread waits in
 * idOf for the n-th request and replies to it, so a script has to follow the exact order in which
 * the client sends. startRead returns a pending result instead, so those tests can send several
 * requests first and feed the replies from one thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ssh-engine/SFTPClient.h"
#include "ssh-engine/SFTPCodec.h"

namespace corvanthel::ssh_engine {
namespace {

// Builds a packet field by field: each call appends to b and returns the builder, so a chain reads
// in wire order. b alone is the body, starting with the type byte, which is what parseResponse
// takes; framed() is the form that travels over the channel.
struct P {
  Bytes b;
  P& u8(std::uint8_t v) { b.push_back(v); return *this; }
  // Shifting from 24 down to 0 puts the highest byte first, as SFTP wants it: 0x1A becomes 0, 0,
  // 0, 0x1A.
  P& u32(std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s)); return *this; }
  P& u64(std::uint64_t v) { for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s)); return *this; }
  // The length prefix counts bytes, so an empty string still adds four zero bytes.
  P& str(const std::string& t) { u32(static_cast<std::uint32_t>(t.size())); b.insert(b.end(), t.begin(), t.end()); return *this; }
  // The length in front does not count itself: a body of 5 bytes gives a frame of 9. The body is
  // copied, so the builder can still be used afterwards.
  Bytes framed() const { P f; f.u32(static_cast<std::uint32_t>(b.size())); f.b.insert(f.b.end(), b.begin(), b.end()); return f.b; }
};

TEST(SFTPCodec, RequestsHaveTheProtocolLayout) {
  // INIT has no request id: length 5 covers the type byte 1 and the 32-bit version 3.
  EXPECT_EQ(encodeInit(), (Bytes{0, 0, 0, 5, 1, 0, 0, 0, 3}));
  const Bytes handle{0xAB, 0xCD};
  // The offset is 2^32, one more than 32 bits can hold, so a codec that wrote only the low half
  // would send zero here.
  EXPECT_EQ(encodeRead(7, handle, 0x100000000ull, 262144), P().u8(5).u32(7).str("\xAB\xCD").u64(0x100000000ull).u32(262144).framed());
  // 0x1A is write (0x02), create (0x08) and truncate (0x10) together. The zero after it is an
  // attribute block with no flags set.
  EXPECT_EQ(encodeOpen(2, "/a", kOpenWriteCreateTruncate), P().u8(3).u32(2).str("/a").u32(0x1A).u32(0).framed());
  // Flag 4 says that permissions are the only attribute that follows, so a size or time on the
  // server is left as it is.
  EXPECT_EQ(encodeSetPermissions(3, "/a", 0644), P().u8(9).u32(3).str("/a").u32(4).u32(0644).framed());
  EXPECT_EQ(encodeMkdir(4, "/d"), P().u8(14).u32(4).str("/d").u32(0).framed());
  EXPECT_EQ(encodeRename(5, "/a", "/b"), P().u8(18).u32(5).str("/a").str("/b").framed());
  EXPECT_EQ(encodeExtended(6, "statvfs@openssh.com", "/"), P().u8(200).u32(6).str("statvfs@openssh.com").str("/").framed());
  EXPECT_EQ(encodeWrite(8, handle, 9, Bytes{1, 2}), P().u8(6).u32(8).str("\xAB\xCD").u64(9).str("\x01\x02").framed());
}

TEST(SFTPCodec, ResponsesParseLeniently) {
  // This status ends after its code, with neither message nor language tag, as very old servers
  // may send it.
  auto st = parseResponse(P().u8(101).u32(1).u32(2).b);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(std::get<sftp::Status>(*st).message, "");
  // The message claims 100 bytes but only four follow. In a status this costs the text, not the
  // whole reply, because the code has already been read.
  auto cut = parseResponse(P().u8(101).u32(1).u32(4).u32(100).str("").b);
  EXPECT_EQ(std::get<sftp::Status>(*cut).message, "");
  auto empty = parseResponse(P().u8(104).u32(1).u32(0).b);
  EXPECT_TRUE(std::get<sftp::Name>(*empty).names.empty());
  auto two = parseResponse(P().u8(104).u32(1).u32(2).str("a").str("long a").u32(0).str("").str("").u32(0).b);
  ASSERT_EQ(std::get<sftp::Name>(*two).names.size(), 2u);
  EXPECT_EQ(std::get<sftp::Name>(*two).names[0].longname, "long a");
  EXPECT_EQ(std::get<sftp::Name>(*two).names[1], SFTPName{});
  // Flags 0xD are size (1), permissions (4) and times (8). Of the two times, 11 is the access time
  // and is dropped; 22 is the modification time and is kept.
  auto full = parseResponse(P().u8(104).u32(1).u32(1).str("f").str("l").u32(0xD).u64(5).u32(0100644).u32(11).u32(22).b);
  const auto& a = std::get<sftp::Name>(*full).names[0].attributes;
  EXPECT_EQ(a, (SFTPAttributes{5, 0100644, 22}));
  std::size_t at = 0;
  // Flag 2 announces owner and group. Neither is kept, yet both have to be stepped over: 4 bytes
  // of flags and two ids of 4 leave the position at 12.
  const Bytes onlyOwner = P().u32(2).u32(1).u32(2).b;
  EXPECT_EQ(readAttributes(onlyOwner, at), SFTPAttributes{});
  EXPECT_EQ(at, 12u);
  // Extended attribute pairs are skipped, so the next entry still decodes.
  auto ext = parseResponse(P().u8(104).u32(1).u32(2).str("x").str("").u32(0x80000004).u32(0755).u32(1).str("k").str("v")
                               .str("y").str("").u32(0).b);
  EXPECT_EQ(std::get<sftp::Name>(*ext).names[1].filename, "y");
  // A name that is not UTF-8 keeps its bytes, so the path built from it still names the file.
  auto raw = parseResponse(P().u8(104).u32(1).u32(1).str("caf\xE9 \xFF").str("").u32(0).b);
  EXPECT_EQ(std::get<sftp::Name>(*raw).names[0].filename, "caf\xE9 \xFF");
  EXPECT_TRUE(std::get<sftp::ExtendedReply>(*parseResponse(P().u8(201).u32(9).b)).payload.empty());
}

TEST(SFTPCodec, BadPacketsFailWithTheirMessages) {
  struct Case {
    Bytes packet;
    std::string message;
  };
  // The count of names is checked before any entry is read: 65536 is refused as too large although
  // no entries follow, while 65535 passes that check and then fails as truncated. Types 7 and 3
  // are known to the codec but are requests, hence "Unexpected" instead of "Unknown".
  const std::vector<Case> cases = {
      {{}, "Unknown SFTP packet"},
      {{19}, "Unknown SFTP packet"},
      {{7}, "Unexpected SFTP packet 7"},
      {{3}, "Unexpected SFTP packet 3"},
      {P().u8(102).u32(1).u32(10).u8(1).b, "Truncated SFTP packet"},
      {P().u8(101).u32(1).b, "Truncated SFTP packet"},
      {P().u8(2).b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(65536).b, "SFTP name count too large"},
      // NAME packets whose entries the packet does not hold.
      {P().u8(104).u32(1).u32(65535).b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(2).str("a").str("long a").u32(0).b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(1).u32(50).str("ab").str("").u32(0).b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(1).str("a").str("").b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(1).str("a").str("").u32(0x5).u64(1).b, "Truncated SFTP packet"},
      {P().u8(104).u32(1).u32(1).str("a").str("").u32(0x80000000u).u32(2).str("k").str("v").u32(8).u32(8).u32(8).b,
       "Truncated SFTP packet"},
  };
  for (const auto& c : cases) {
    auto r = parseResponse(c.packet);
    ASSERT_FALSE(r.ok()) << c.message << " " << c.packet.size();
    EXPECT_EQ(r.error(), (SFTPError{SFTPStatus::badMessage, c.message})) << c.packet.size();
  }
  // The highest permitted count with all its entries present. Each entry is 12 zero bytes, two
  // empty strings and empty flags, so the body holds 786420 bytes of entries.
  P full = P().u8(104).u32(1).u32(65535);
  for (int i = 0; i < 65535; ++i) full.str("").str("").u32(0);
  auto most = parseResponse(full.b);
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(std::get<sftp::Name>(*most).names.size(), 65535u);
}

TEST(SFTPCodec, ErrorDescriptionsAndAttributes) {
  // For these statuses the text comes from the status; the message "x" does not show through.
  EXPECT_EQ((SFTPError{SFTPStatus::failure, ""}).description(), "The server reported an error.");
  EXPECT_EQ((SFTPError{SFTPStatus::noSuchFile, "x"}).description(), "No such file or directory.");
  EXPECT_EQ((SFTPError{SFTPStatus::opUnsupported, "x"}).description(), "The server doesn't support that operation.");
  EXPECT_EQ((SFTPError{SFTPStatus::connectionLost, "x"}).description(), "Not connected to the server.");
  EXPECT_FALSE(sftpStatusFromCode(9).has_value());
  // The file type sits in the high bits of the mode: 040000 marks a directory and 0120000 a
  // symbolic link. Without permissions the type is unknown, and isDirectory answers false.
  EXPECT_TRUE((SFTPAttributes{{}, 040755, {}}).isDirectory());
  EXPECT_TRUE((SFTPAttributes{{}, 0120777, {}}).isSymlink());
  EXPECT_FALSE(SFTPAttributes{}.isDirectory());
}

// A channel whose server side is this test: requests are recorded, replies fed by hand.
class ScriptedChannel : public SFTPChannel {
 public:
  // Requests are recorded under the lock because the client may send on one thread while a script
  // waits in idOf on another. Once closed, the channel records nothing more and reports the
  // connection as lost.
  std::optional<SFTPError> send(Bytes packet) override {
    std::lock_guard lock(m);
    if (closed) return SFTPError{SFTPStatus::connectionLost, "closed"};
    sent.push_back(std::move(packet));
    cv.notify_all();
    return std::nullopt;
  }
  void close() override { closed = true; }
  // Waits for the n-th request and gives its id.
  std::uint32_t idOf(std::size_t n) {
    std::unique_lock lock(m);
    // Counting starts at 0, so idOf(0) needs one recorded request. There is no deadline: a script
    // that expects more requests than the client sends waits forever.
    cv.wait(lock, [&] { return sent.size() > n; });
    const auto& p = sent[n];
    // The id follows 4 bytes of length and 1 of type. INIT carries its version in that place, so
    // for INIT the result is useful only as a signal that the packet was sent.
    return (std::uint32_t{p[5]} << 24) | (std::uint32_t{p[6]} << 16) | (std::uint32_t{p[7]} << 8) | p[8];
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<Bytes> sent;
  bool closed = false;
};

struct ClientFixture {
  explicit ClientFixture(SFTPClientOptions options = {}) : client(channel, options) {}
  // Must stay above client: members are built in the order they are declared, and client's
  // constructor is given this channel.
  std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
  SFTPClient client;
  // Runs receive on the calling thread, so a script's thread plays the part of the channel's
  // reader.
  void reply(const P& p) {
    auto f = p.framed();
    client.receive(f);
  }
};

TEST(SFTPClientProtocol, PipelinedRepliesAreMatchedByIdInAnyOrder) {
  ClientFixture f;
  const Bytes h{1};
  auto a = f.client.startRead(h, 0, 262144);
  auto b = f.client.startRead(h, 262144, 262144);
  const auto ida = f.channel->idOf(0), idb = f.channel->idOf(1);
  // Two packets in one message, the second answering first; then a split packet.
  auto both = P().u8(103).u32(idb).str("BB").framed();
  // Status 1 is end of file. For a read that is a success without data, so the result is ok and
  // holds no value.
  auto other = P().u8(101).u32(ida).u32(1).str("eof").str("").framed();
  both.insert(both.end(), other.begin(), other.end());
  f.client.receive(both);
  EXPECT_EQ(*b.wait().value(), (Bytes{'B', 'B'}));
  EXPECT_FALSE(a.wait()->has_value());
  auto c = f.client.startRead(h, 5, 100);
  auto split = P().u8(103).u32(f.channel->idOf(2)).str(std::string(100, 'x')).framed();
  // The frame is 113 bytes, 13 of header and 100 of data. The first cut falls inside the length
  // field, the second at byte 52, after 39 bytes of data.
  f.client.receive(std::span(split).subspan(0, 2));
  f.client.receive(std::span(split).subspan(2, 50));
  f.client.receive(std::span(split).subspan(52));
  EXPECT_EQ(c.wait()->value().size(), 100u);
  // A reply nobody asked for is dropped.
  f.reply(P().u8(101).u32(999).u32(0));
}

// The channel hands replies on in pieces of any size (an SSH packet, a socket read): a
// stream cut anywhere reads as the same replies, the largest data reply among them.
TEST(SFTPClientProtocol, RepliesCutAnywhereReadTheSame) {
  // 13 bytes stand before the data: frame length 4, type 1, id 4 and data length 4. The whole
  // frame is therefore exactly kMaxSFTPPacketLength bytes.
  std::string largest(kMaxSFTPPacketLength - 13, '\0');
  // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so byte 0 is 0
  // but byte 256 is 1, and a piece put in the wrong place shows up.
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7 + i / 251);
  // Pieces of 1 and 3 bytes cut through the header fields, and 13 ends the first piece just before
  // the first reply's data. A piece longer than the stream delivers all replies in one call.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{13}, std::size_t{4096},
                            std::size_t{32768}, std::size_t{100000}, std::size_t{1} << 30}) {
    ClientFixture f;
    const Bytes h{1};
    std::vector<SFTPPending<std::optional<Bytes>>> reads;
    for (int i = 0; i < 5; ++i) reads.push_back(f.client.startRead(h, 0, 262144));
    Bytes stream;
    const auto add = [&](const P& p) {
      const auto framed = p.framed();
      stream.insert(stream.end(), framed.begin(), framed.end());
    };
    add(P().u8(103).u32(f.channel->idOf(0)).str(largest));
    add(P().u8(101).u32(f.channel->idOf(1)).u32(1).str("eof").str(""));
    add(P().u8(103).u32(f.channel->idOf(2)).str(""));
    // A data reply with bytes past its data is read leniently, as the codec reads it.
    add(P().u8(103).u32(f.channel->idOf(3)).str("abc").u8(9).u8(9));
    add(P().u8(103).u32(f.channel->idOf(4)).str("tail!"));
    for (std::size_t at = 0; at < stream.size(); at += piece)
      f.client.receive(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
    auto first = reads[0].wait();
    ASSERT_TRUE(first.ok() && first->has_value()) << piece;
    EXPECT_TRUE(**first == Bytes(largest.begin(), largest.end())) << piece;
    EXPECT_FALSE(reads[1].wait()->has_value()) << piece;
    // A data reply of length zero yields an empty value, which differs from the end of file above,
    // where there is no value.
    EXPECT_EQ(*reads[2].wait().value(), Bytes{}) << piece;
    EXPECT_EQ(*reads[3].wait().value(), (Bytes{'a', 'b', 'c'})) << piece;
    EXPECT_EQ(*reads[4].wait().value(), (Bytes{'t', 'a', 'i', 'l', '!'})) << piece;
    EXPECT_FALSE(f.channel->closed) << piece;
  }
}

TEST(SFTPClientProtocol, StatusRulesOfTheOperations) {
  ClientFixture f;
  // Each idOf blocks until the test's thread has sent that request, which keeps these replies in
  // step with the calls below.
  std::thread server([&] {
    f.reply(P().u8(101).u32(f.channel->idOf(0)).u32(3).str("denied"));  // open
    f.reply(P().u8(101).u32(f.channel->idOf(1)).u32(0).str(""));        // open with ok
    f.reply(P().u8(101).u32(f.channel->idOf(2)).u32(4).str("disk full"));  // close
    // The client needs only the second number, the fragment size, and the fifth, the blocks
    // available. The reply may end there, before the remaining statvfs fields.
    f.reply(P().u8(201).u32(f.channel->idOf(3)).u64(1).u64(4096).u64(0).u64(0).u64(1000));
    f.reply(P().u8(101).u32(f.channel->idOf(4)).u32(8).str(""));  // statvfs unsupported
    f.reply(P().u8(101).u32(f.channel->idOf(5)).u32(0).str(""));  // realpath ok
  });
  EXPECT_EQ(f.client.openForRead("/x").error().status, SFTPStatus::permissionDenied);
  // The second open is answered with status ok where a handle is due. Without a handle there is
  // nothing to read from, so this counts as a failure.
  EXPECT_EQ(f.client.openForRead("/x").error().message, "open failed");
  // A close the server could not complete is reported.
  EXPECT_EQ(f.client.close(Bytes{1}).error().message, "disk full");
  EXPECT_EQ(f.client.freeSpace("/"), 4096000u);
  EXPECT_FALSE(f.client.freeSpace("/").has_value());
  // Here too an ok status stands where a name was expected, and it must not pass for a resolved
  // path.
  EXPECT_EQ(f.client.realpath(".").error().description(), "The server reported an error.");
  server.join();
}

TEST(SFTPClientProtocol, ListDropsDotsAndClosesTheHandle) {
  ClientFixture f;
  std::thread server([&] {
    f.reply(P().u8(102).u32(f.channel->idOf(0)).str("H"));
    f.reply(P().u8(104).u32(f.channel->idOf(1)).u32(3).str(".").str("").u32(0).str("..").str("").u32(0).str("a").str("").u32(0));
    f.reply(P().u8(104).u32(f.channel->idOf(2)).u32(1).str("b").str("").u32(0));
    f.reply(P().u8(101).u32(f.channel->idOf(3)).u32(1).str(""));
    // Waits for the CLOSE but never answers it, so list has to return without that reply.
    f.channel->idOf(4);
  });
  auto listed = f.client.list("/d");
  server.join();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].filename, "a");
  EXPECT_EQ((*listed)[1].filename, "b");
  // Byte 4 is the type, right after the frame length.
  EXPECT_EQ(f.channel->sent[4][4], 4);  // CLOSE
}

TEST(SFTPClientProtocol, MalformedOrOversizedPacketsCloseTheChannel) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string message;
  };
  // The oversized case sends nothing but a length, so it has to be refused before any of the body
  // comes. The last case claims 100 bytes of data in a packet that holds 4.
  const std::vector<Case> cases = {
      {"length 0", P().u32(0).b, "SFTP channel closed"},
      {"garbage", P().u32(3).u8(77).u8(1).u8(2).b, "SFTP channel closed"},
      {"oversized", P().u32(kMaxSFTPPacketLength + 1).b, "SFTP packet too large"},
      {"data longer than its packet", P().u8(103).u32(1).u32(100).u32(0).framed(), "SFTP channel closed"},
  };
  // Whole, and a byte at a time as a packet that has not all come yet is taken in.
  for (const bool bytewise : {false, true}) {
    for (const auto& c : cases) {
      ClientFixture f;
      auto pending = f.client.startRead(Bytes{1}, 0, 10);
      if (bytewise) {
        // The loop does not stop when the channel closes, so receive has to tolerate bytes that
        // arrive after a failure.
        for (std::size_t i = 0; i < c.bytes.size(); ++i) f.client.receive(std::span(c.bytes).subspan(i, 1));
      } else {
        f.client.receive(c.bytes);
      }
      auto r = pending.wait();
      ASSERT_FALSE(r.ok()) << c.name << bytewise;
      EXPECT_EQ(r.error(), (SFTPError{SFTPStatus::connectionLost, c.message})) << c.name << bytewise;
      EXPECT_TRUE(f.channel->closed) << c.name << bytewise;
      // Nobody answers this request: after a failure, later calls have to fail by themselves
      // instead of waiting.
      EXPECT_EQ(f.client.stat("/").error().status, SFTPStatus::connectionLost) << c.name;
    }
  }
}

TEST(SFTPClientProtocol, ChannelEndFailsInitializeAndIdsWrap) {
  ClientFixture f;
  std::thread closer([&] {
    f.channel->idOf(0);
    f.client.channelClosed();
  });
  // INIT has no id field; wait for it to be sent before closing.
  auto r = f.client.initialize();
  closer.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "SFTP channel closed");

  // Ids are 32 bits wide and run on from the highest one to 0.
  ClientFixture g(SFTPClientOptions{.firstID = 4294967295u});
  auto a = g.client.startRead(Bytes{1}, 0, 1);
  auto b = g.client.startRead(Bytes{1}, 0, 1);
  EXPECT_EQ(g.channel->idOf(0), 4294967295u);
  EXPECT_EQ(g.channel->idOf(1), 0u);
  g.client.channelClosed();
}

TEST(SFTPClientProtocol, FreeSpaceIsTheProductOrNothingWhenItOverflows) {
  struct Case {
    std::string name;
    std::uint64_t fragment;
    std::uint64_t available;
    std::optional<std::uint64_t> expected;
  };
  // 2^32 times 2^32 - 1 is 2^64 - 2^32, which still fits; one more block makes 2^64, which would
  // wrap to 0 and look like a full disk. A true 0 is a value, distinct from nothing.
  const std::vector<Case> cases = {
      {"ordinary", 4096, 1000, 4096000u},
      {"nothing available", 4096, 0, 0u},
      {"largest that fits", 1ull << 32, (1ull << 32) - 1, ((1ull << 32) - 1) << 32},
      {"past 64 bits", 1ull << 32, 1ull << 32, std::nullopt},
      {"both huge", ~0ull, ~0ull, std::nullopt},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    std::thread server([&] { f.reply(P().u8(201).u32(f.channel->idOf(0)).u64(1).u64(c.fragment).u64(0).u64(0).u64(c.available)); });
    EXPECT_EQ(f.client.freeSpace("/"), c.expected) << c.name;
    server.join();
  }
}

TEST(SFTPClientProtocol, LimitsAreTheServersFourNumbersOrNothing) {
  {
    ClientFixture f;
    std::thread server([&] {
      const auto id = f.channel->idOf(0);
      // The request carries the extension's name and nothing after it.
      EXPECT_EQ(f.channel->sent[0], P().u8(200).u32(id).str("limits@openssh.com").framed());
      // Four different numbers, so fields read in the wrong order are noticed.
      f.reply(P().u8(201).u32(id).u64(262144).u64(261120).u64(261000).u64(512));
    });
    const auto limits = f.client.limits();
    server.join();
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->maxPacketLength, 262144u);
    EXPECT_EQ(limits->maxReadLength, 261120u);
    EXPECT_EQ(limits->maxWriteLength, 261000u);
    EXPECT_EQ(limits->maxOpenHandles, 512u);
  }
  // A server without the extension answers with a status; a short reply is no answer.
  for (const auto& reply : {P().u8(101).u32(0).u32(8).str("unsupported").str(""), P().u8(201).u32(0).u64(1)}) {
    ClientFixture f;
    std::thread server([&] {
      P answer = reply;
      const auto id = f.channel->idOf(0);
      // The replies in the list carry id 0 because the real one is known only once the request is
      // sent. It is written over bytes 1 to 4 of the body, behind the type byte.
      for (int i = 0; i < 4; ++i) answer.b[1 + i] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
      f.reply(answer);
    });
    EXPECT_FALSE(f.client.limits().has_value());
    server.join();
  }
}

TEST(SFTPClientProtocol, ABackgroundCloseReturnsBeforeItsAnswer) {
  ClientFixture f;
  const Bytes h{7};
  // No second thread is there to reply, so a close that waited for its answer would hang here.
  f.client.closeInBackground(h);
  ASSERT_EQ(f.channel->sent.size(), 1u);
  EXPECT_EQ(f.channel->sent[0], P().u8(4).u32(f.channel->idOf(0)).str("\x07").framed());
  // Its late answer is dropped, and the requests after it are served as usual.
  f.reply(P().u8(101).u32(f.channel->idOf(0)).u32(0).str("").str(""));
  std::thread server([&] { f.reply(P().u8(101).u32(f.channel->idOf(1)).u32(0).str("").str("")); });
  EXPECT_TRUE(f.client.remove("/x").ok());
  server.join();
}

// A server that answers every READDIR with another NAME and never ends the folder.
void serveEndlessFolder(ClientFixture& f, std::size_t namesPerReply, const std::string& name) {
  f.reply(P().u8(102).u32(f.channel->idOf(0)).str("H"));
  // Starts at 1 because request 0 opened the folder. Only a CLOSE ends the loop, so the client's
  // own limit has to stop the listing.
  for (std::size_t n = 1;; ++n) {
    const auto id = f.channel->idOf(n);
    if (f.channel->sent[n][4] == 4) return;  // the client gave up and closed the handle
    P reply = P().u8(104).u32(id).u32(static_cast<std::uint32_t>(namesPerReply));
    for (std::size_t i = 0; i < namesPerReply; ++i) reply.str(name).str("").u32(0);
    f.reply(reply);
  }
}

TEST(SFTPClientProtocol, AListingPastItsLimitsFailsAndClosesTheHandle) {
  struct Case {
    std::string name;
    SFTPClientOptions options;
    std::size_t namesPerReply;
    std::string entryName;
  };
  // With 100 names a reply, ten replies reach 1000 entries and the eleventh passes the limit. With
  // ten names of 1000 bytes, six replies bring 60000 bytes of names and the seventh brings 70000,
  // past 65536.
  const std::vector<Case> cases = {
      {"entries", {.maxListingEntries = 1000}, 100, "f"},
      {"text bytes", {.maxListingTextBytes = 64 * 1024}, 10, std::string(1000, 'n')},
  };
  for (const auto& c : cases) {
    ClientFixture f(c.options);
    std::thread server([&] { serveEndlessFolder(f, c.namesPerReply, c.entryName); });
    auto listed = f.client.list("/big");
    server.join();
    ASSERT_FALSE(listed.ok()) << c.name;
    EXPECT_EQ(listed.error(), (SFTPError{SFTPStatus::failure, kSFTPListingTooLarge})) << c.name;
    // The status is plain failure, but this message gets its own text instead of the general one
    // about a server error.
    EXPECT_EQ(listed.error().description(), "The folder holds too many entries to list.") << c.name;
  }
  // At the limit itself the listing still succeeds.
  ClientFixture f({.maxListingEntries = 3});
  // Three names meet the limit exactly, and the end of file that follows turns them into a
  // complete listing. The last wait makes sure the handle is closed on success as well.
  std::thread server([&] {
    f.reply(P().u8(102).u32(f.channel->idOf(0)).str("H"));
    f.reply(P().u8(104).u32(f.channel->idOf(1)).u32(3).str("a").str("").u32(0).str("b").str("").u32(0).str("c").str("").u32(0));
    f.reply(P().u8(101).u32(f.channel->idOf(2)).u32(1).str(""));
    f.channel->idOf(3);
  });
  auto listed = f.client.list("/three");
  server.join();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 3u);
}

}  // namespace
}  // namespace corvanthel::ssh_engine

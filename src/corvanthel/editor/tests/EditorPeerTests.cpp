// Editor tabs over the local disk and a real SFTP server (sshd's internal-sftp): every
// file comes back byte for byte, an edited line is the only change, odd files stay
// read-only, the size cap holds, and a save cut off mid-way leaves the old file whole.
#include <gtest/gtest.h>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/tests/EditorTestSupport.h"
#include "corvanthel/editor/tests/TextFileCases.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/tests/PeerProviders.h"
#include "file-transfer/tests/SocatRelay.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::editor {
namespace {

using file_transfer::joinPath;
using file_transfer::testing::connectPeer;
using file_transfer::testing::PeerProvider;
using testing::sha256;
using testing::waitLoaded;
using testing::waitSaved;

// The callback returns true to ask for the next chunk. A failed read is recorded with EXPECT,
// since ASSERT needs a void function, and whatever had arrived is still returned.
std::string readWhole(file_transfer::FileProvider& provider, const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(provider
                  .read(
                      path, 0,
                      [&](file_transfer::Bytes chunk) {
                        bytes.append(chunk.begin(), chunk.end());
                        return true;
                      },
                      file_transfer::CancellationToken())
                  .ok());
  return bytes;
}

// Writes the contents as one chunk. The flag makes the second call answer with the end; without it
// the producer would hand out the same bytes again and again. An ASSERT that fails here leaves
// only this helper, so the calling test runs on.
void put(file_transfer::FileProvider& provider, const std::string& path, const std::string& bytes) {
  bool handedOut = false;
  ASSERT_TRUE(provider
                  .write(
                      path, 0,
                      [&] {
                        if (handedOut) return file_transfer::ProducedChunk::end();
                        handedOut = true;
                        return file_transfer::ProducedChunk::data(
                            file_transfer::Bytes(bytes.begin(), bytes.end()));
                      },
                      file_transfer::CancellationToken())
                  .ok());
}

// Waits until the load has settled, which includes a load that was refused: the size cap test gets
// its failed tab through here. Callers therefore check didFail themselves.
std::unique_ptr<EditorTab> loaded(const PeerProvider& peer, const std::string& path,
                                  bool readOnly = false, EditorTab::Options options = {}) {
  auto tab =
      EditorTab::create(peer.provider, path, readOnly, QUuid::createUuid(), std::nullopt, options);
  tab->load();
  EXPECT_TRUE(waitLoaded(*tab));
  return tab;
}

// Turns the save's callback into a return value. The optional tells "no answer yet" from an answer
// of false, and a save that never answers is recorded as a failure and counts as not saved.
bool saved(EditorTab& tab) {
  std::optional<bool> result;
  tab.save([&](bool ok) { result = ok; });
  EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
  return result.value_or(false);
}

// The parameter is the peer name given to connectPeer, so each test body runs once for each kind
// of provider.
class EditorOverProvider : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    peer_ = connectPeer(GetParam(), "editor");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // provider without checking it.
    ASSERT_TRUE(peer_.provider);
  }
  PeerProvider peer_;
};

// Each case is saved twice: first as loaded, which must give the same bytes, then with its second
// line replaced. The second step builds on the first, because the expected bytes are cut from the
// original case.
TEST_P(EditorOverProvider, UneditedFilesComeBackIdenticalAndAnEditedLineIsTheOnlyChange) {
  for (const auto& c : testing::fidelityCases()) {
    const std::string path = joinPath(peer_.base, std::string(c.name) + ".txt");
    put(*peer_.provider, path, c.bytes);
    auto tab = loaded(peer_, path);
    ASSERT_FALSE(tab->didFail()) << c.name;
    ASSERT_TRUE(saved(*tab)) << c.name << ": " << tab->status().value_or("").toStdString();
    EXPECT_EQ(sha256(readWhole(*peer_.provider, path)), sha256(c.bytes)) << c.name;

    // The tab's text has "\n" for each break whatever the file used, so one split suits LF, CRLF
    // and CR files alike.
    QStringList lines = tab->text().split(QLatin1Char('\n'));
    // With fewer than three lines the second line has no break after it, and the search for
    // secondBreak below would find nothing to cut at.
    if (lines.size() < 3) continue;
    lines[1] = QStringLiteral("EDITED");
    tab->setText(lines.join(QLatin1Char('\n')));
    ASSERT_TRUE(saved(*tab)) << c.name;
    const std::string after = readWhole(*peer_.provider, path);
    // Everything before the second line and after it is the file's own.
    const std::size_t firstBreak = c.bytes.find_first_of("\r\n");
    // A CRLF pair counts as one break of two bytes, a lone CR or LF as one. For "a\r\nb\nc",
    // firstBreak is 1, firstEnd is 3 and secondBreak is 4, so the expected result is
    // "a\r\nEDITED\nc": the new line takes over the ending of the line it replaced.
    const std::size_t firstEnd = firstBreak + (c.bytes.compare(firstBreak, 2, "\r\n") == 0 ? 2 : 1);
    const std::size_t secondBreak = c.bytes.find_first_of("\r\n", firstEnd);
    EXPECT_EQ(after, c.bytes.substr(0, firstEnd) + "EDITED" + c.bytes.substr(secondBreak))
        << c.name;
  }
}

TEST_P(EditorOverProvider, NonUTF8AndBinaryFilesOpenReadOnlyAndCannotBeSaved) {
  // In the first sample 0xEF opens a three-byte sequence but "v" is no continuation byte, so the
  // file is not UTF-8. In the second, 0x89 is invalid too, but the scan goes on to the NUL at
  // index 8 and reports binary. The explicit length 16 is needed because a plain C string would
  // end at that NUL.
  for (const std::string& bytes :
       {std::string("na\xEFve\r\n"), std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)}) {
    const std::string path = joinPath(peer_.base, "odd.bin");
    put(*peer_.provider, path, bytes);
    auto tab = loaded(peer_, path);
    EXPECT_FALSE(tab->didFail());
    // The tab was opened with readOnly false, so the lock can only come from the file's contents.
    EXPECT_TRUE(tab->readOnly());
    EXPECT_TRUE(tab->lockedReason());
    // Asking for write access and setting other text must not lift the refusal: the save still
    // answers false and the bytes on the provider stay as they were.
    tab->setReadOnly(false);
    tab->setText(QStringLiteral("replaced"));
    EXPECT_FALSE(tab->canSave());
    EXPECT_FALSE(saved(*tab));
    EXPECT_EQ(readWhole(*peer_.provider, path), bytes);
  }
}

TEST_P(EditorOverProvider, AFileOverTheCapIsRefusedWithItsSize) {
  const std::string path = joinPath(peer_.base, "big.log");
  // 3 << 20 bytes against a cap of 1 << 20 gives the 3.0 MiB and 1.0 MiB in the message. The
  // sentence is compared whole, so a change of its wording has to be made here as well.
  put(*peer_.provider, path, std::string(3 << 20, 'z'));
  EditorTab::Options options;
  options.maxFileBytes = 1 << 20;
  auto tab = loaded(peer_, path, false, options);
  EXPECT_TRUE(tab->didFail());
  EXPECT_EQ(tab->status(), QStringLiteral("This file is too large to open in the editor (3.0 MiB; "
                                          "the editor opens files up to 1.0 MiB)."));
}

INSTANTIATE_TEST_SUITE_P(Providers, EditorOverProvider, ::testing::Values("local", "sftp"));

// The provider seen through a relay that is killed once part of the save has gone out.
class CutMidSave : public file_transfer::testing::ForwardingProvider {
 public:
  // Only a reference to the relay is kept, so the relay must outlive this provider.
  CutMidSave(std::shared_ptr<file_transfer::FileProvider> inner, file_transfer::testing::Relay& relay)
      : ForwardingProvider(std::move(inner)), relay_(relay) {}
  file_transfer::ProviderStatus replaceContents(
      const std::string& path, const file_transfer::ChunkProducer& next,
      const file_transfer::CancellationToken& cancel) override {
    // The editor hands the text over whole; it goes on in 1 MiB pieces, and the relay
    // dies after the first.
    file_transfer::Bytes pending;
    // Both start at zero, so the first call finds pending used up and fetches from the editor's
    // producer.
    std::size_t at = 0;
    int pieces = 0;
    auto sliced = [&]() -> file_transfer::ProducedChunk {
      if (at == pending.size()) {
        auto chunk = next();
        // The end of the text, or any other answer without data, is passed on unchanged.
        if (!chunk.hasData()) return chunk;
        pending = std::move(chunk.bytes);
        at = 0;
      }
      // The cut comes as the second piece is asked for, and the counter equals 2 only once. A text
      // of 1 MiB or less makes a single piece and would never reach it, so the test needs a file
      // well above that size.
      if (++pieces == 2) relay_.cut();
      const std::size_t n = std::min<std::size_t>(1 << 20, pending.size() - at);
      file_transfer::Bytes piece(pending.begin() + at, pending.begin() + at + n);
      at += n;
      return file_transfer::ProducedChunk::data(std::move(piece));
    };
    return inner_->replaceContents(path, sliced, cancel);
  }

 private:
  file_transfer::testing::Relay& relay_;
};

// Uses two connections: the direct one writes the file and reads it back at the end, while the tab
// works through the relay. The final check cannot use the tab's connection, because the relay is
// dead by then.
TEST(EditorSaveCut, ASaveCutMidWayOverSFTPLeavesTheOldFileWhole) {
  auto direct = connectPeer("sftp", "editor-cut");
  ASSERT_TRUE(direct.provider);
  std::string old;
  for (int i = 0; old.size() < (6u << 20); ++i) old += "old line " + std::to_string(i) + "\r\n";
  const std::string path = joinPath(direct.base, "long.txt");
  put(*direct.provider, path, old);

  file_transfer::testing::Relay relay(testsupport::peerPort("sshd"));
  ASSERT_TRUE(relay.ready());
  auto spec = ssh_engine::testing::keySpec();
  // Sends the session to the relay's port instead of straight to sshd, so cutting the relay breaks
  // the connection under the SFTP client.
  spec.port = relay.port();
  auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto client = session->openSFTP();
  ASSERT_TRUE(client.ok());
  auto viaRelay = std::make_shared<CutMidSave>(
      std::make_shared<file_transfer::RemoteSFTPProvider>(*client, "relay", "user@127.0.0.1:22"),
      relay);
  PeerProvider relayed{"sftp", viaRelay, direct.base, {}, session};

  auto tab = loaded(relayed, path);
  ASSERT_FALSE(tab->didFail());
  // Works on a copy, since QString::replace changes the string in place. Every line begins with
  // "old", so every line differs from the file, and the size stays above 6 MiB.
  tab->setText(QString(tab->text()).replace(QStringLiteral("old"), QStringLiteral("new")));
  EXPECT_FALSE(saved(*tab));
  EXPECT_TRUE(tab->status());
  // After the failed save the edit must still count as unsaved, so the user can try again.
  EXPECT_TRUE(tab->isDirty());
  EXPECT_FALSE(tab->savedOnce());
  EXPECT_EQ(sha256(readWhole(*direct.provider, path)), sha256(old));
  session->disconnect();
}

}  // namespace
}  // namespace corvanthel::editor

#pragma once
// The FTP client: the control protocol over a given control connection, and passive
// data connections from a given factory. Every call blocks its thread until done;
// the client serves one call at a time, except close(), which another thread may call
// to end a running one.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ftp-engine/FTPAnnouncements.h"
#include "ftp-engine/FTPSizesAhead.h"
#include "ftp-engine/FTPTransport.h"
#include "ftp-engine/FTPTypes.h"

namespace corvanthel::ftp_engine {

// What the file manager uses of an FTP client.
class FTPClientProtocol {
 public:
  virtual ~FTPClientProtocol() = default;
  virtual FTPResult<std::string> pwd() = 0;
  virtual FTPResult<std::vector<FTPEntry>> list(const std::string& path) = 0;
  virtual FTPResult<std::optional<uint64_t>> size(const std::string& path) = 0;
  virtual FTPStatus download(const std::string& path, uint64_t offset, const ChunkConsumer& consumer) = 0;
  virtual FTPStatus upload(const std::string& path, uint64_t offset, const ChunkProducer& producer) = 0;
  virtual FTPStatus mkdir(const std::string& path) = 0;
  virtual FTPStatus deleteFile(const std::string& path) = 0;
  virtual FTPStatus rmdir(const std::string& path) = 0;
  virtual FTPStatus rename(const std::string& from, const std::string& to) = 0;
  virtual FTPStatus chmod(const std::string& path, uint16_t mode) = 0;
  virtual FTPStatus close() = 0;
  // Word that a download of `path` from `offset` comes soon, after the running one: the
  // client may then ask for its passive data connection while the running download
  // drains, and send its RETR once that one has completed. Never waits and sends nothing
  // of its own; nothing where the client does no work ahead.
  virtual std::unique_ptr<FTPDownloadAhead> announceDownload(const std::string& /*path*/,
                                                             uint64_t /*offset*/) {
    return nullptr;
  }
  // Sends SIZE of `path` now when the client is idle, without waiting for the reply, which
  // is read before the next command's; nothing where the client is busy or asks nothing
  // ahead. takeSizeAhead() answers from it while the ticket is held and the client has not
  // changed the path since.
  virtual std::unique_ptr<FTPSizeAhead> askSizeAhead(const std::string& /*path*/) { return nullptr; }
  virtual std::optional<FTPSizeAnswer> takeSizeAhead(const std::string& /*path*/) {
    return std::nullopt;
  }
};

// Makes another client of the same login, connected and logged in as the first one was.
using FTPClientFactory = std::function<FTPResult<std::unique_ptr<FTPClientProtocol>>()>;

// Listings larger than this fail instead of filling memory.
inline constexpr size_t maxListingBytes = 64u * 1024 * 1024;

class FTPClient final : public FTPClientProtocol {
 public:
  FTPClient(FTPClientConfig config, std::unique_ptr<FTPControlChannel> control, FTPDataFactory dataFactory);
  ~FTPClient() override;
  FTPClient(const FTPClient&) = delete;
  FTPClient& operator=(const FTPClient&) = delete;

  bool tlsActive() const { return tlsActive_; }

  // Greeting, TLS for explicit security, login, protection under TLS, binary type.
  FTPStatus connect();
  FTPStatus login();
  // Sends one line and answers the first reply that is not preliminary.
  FTPResult<FTPResponse> sendCommand(const std::string& line);

  FTPResult<std::string> pwd() override;
  FTPResult<std::vector<FTPEntry>> list(const std::string& path) override;
  FTPResult<std::optional<uint64_t>> size(const std::string& path) override;
  FTPStatus download(const std::string& path, uint64_t offset, const ChunkConsumer& consumer) override;
  FTPStatus upload(const std::string& path, uint64_t offset, const ChunkProducer& producer) override;
  FTPStatus mkdir(const std::string& path) override;
  FTPStatus deleteFile(const std::string& path) override;
  FTPStatus rmdir(const std::string& path) override;
  FTPStatus rename(const std::string& from, const std::string& to) override;
  FTPStatus chmod(const std::string& path, uint16_t mode) override;
  // Cuts the connections first, so that a running call (a long transfer too) ends at
  // once, failing with transferInterruptedText when it moved data; then closes.
  FTPStatus close() override;
  std::unique_ptr<FTPDownloadAhead> announceDownload(const std::string& path, uint64_t offset) override;
  std::unique_ptr<FTPSizeAhead> askSizeAhead(const std::string& path) override;
  std::optional<FTPSizeAnswer> takeSizeAhead(const std::string& path) override;

  // The building blocks of the transfers.
  FTPResult<std::unique_ptr<FTPDataConnection>> openDataConnection();
  // The listing text, or nothing when the server refused the command with 500 or more.
  FTPResult<std::optional<std::string>> fetchListing(const std::string& commandLine);

 private:
  FTPResult<FTPResponse> command(const std::string& word, const std::string& argument);
  FTPStatus expect(const std::string& word, const std::string& argument, std::initializer_list<int64_t> accepted);
  // `refusal` gets the code of a refusal (500 or more).
  FTPResult<std::optional<std::string>> fetchListingLocked(const std::string& commandLine,
                                                           int64_t* refusal = nullptr);
  // Keeps the data connection where close() can cut it, for as long as it lives.
  class Interruptible;
  // Moves a transfer's data; sets the flag when the caller's consumer stopped early.
  using DataMover = std::function<FTPStatus(FTPDataConnection&, bool& stoppedEarly)>;
  // Data connection, REST when the offset is not 0, the command, the data, the
  // completion reply; with `workAhead`, an EPSV for an announced download sent during the
  // data and that download started after the completion.
  FTPStatus transfer(const std::string& commandLine, uint64_t offset, bool workAhead, const DataMover& move);
  FTPStatus transferSteps(const std::string& commandLine, uint64_t offset, bool workAhead, const DataMover& move);
  FTPStatus sendTransferCommand(const std::string& commandLine, uint64_t offset);
  FTPStatus completion(const FTPResponse& started, bool stoppedEarly);
  FTPError resynchronise(const FTPResponse& started, FTPError failure);
  bool refusesSecureData(const FTPResponse& reply) const;

  // Work ahead: while a download drains, an EPSV for the next announced download is sent
  // on the control connection. Its reply may come before or after the completion reply,
  // or be a refusal (from a server that reads commands during a transfer), and is told
  // apart from it. Once the download has completed, the next announced one is started
  // ahead: its data connection opened to that port and its RETR sent, so the server
  // works on it while the caller finishes the file before. That download takes both up;
  // any other command first gives them back (the data connection closed, the transfer's
  // replies read and dropped), as does withdrawing the announcement on an idle client.
  // Reading ahead changes nothing on the server. A SIZE asked ahead (askSizeAhead) goes
  // out only while the client is idle and nothing else is owed, so its reply comes before
  // any other.
  void askAhead(const FTPResponse& started);
  // The reply that completes a transfer begun with `started`; nothing when `started` was
  // the completion itself.
  FTPResult<std::optional<FTPResponse>> completionReply(const FTPResponse& started);
  // Reads the replies of the SIZEs sent ahead, gives back a transfer started ahead and
  // reads the reply of an EPSV sent ahead that is still owed; runs before every command.
  FTPStatus settleAhead();
  FTPStatus readSizesAhead();
  void keepAheadReply(const FTPResponse& reply);
  std::optional<int64_t> takeAheadPort();
  void prefetchNext();
  std::unique_ptr<FTPDataConnection> takePrefetch(const std::string& commandLine, uint64_t offset);
  FTPStatus abandonPrefetch();
  void dropPrefetchIfIdle(const std::string& path);

  FTPClientConfig config_;
  std::unique_ptr<FTPControlChannel> control_;
  FTPDataFactory dataFactory_;
  bool tlsActive_ = false;
  std::recursive_mutex mutex_;  // one operation at a time
  std::mutex dataMutex_;        // guards dataInUse_ against the close of another thread
  FTPDataConnection* dataInUse_ = nullptr;
  std::atomic<bool> closing_ = false;
  std::shared_ptr<FTPAnnouncements> announcements_;
  bool aheadRefused_ = false;      // the server refused a command sent during a transfer
  bool aheadAsked_ = false;        // the running transfer sent an EPSV ahead
  bool aheadOwed_ = false;         // its reply has not been read yet
  std::optional<int64_t> aheadPort_;  // the port it named, not used yet
  std::chrono::steady_clock::time_point aheadPortAt_;
  struct Prefetch {
    std::string commandLine;  // the RETR sent ahead, its replies not read yet
    std::unique_ptr<FTPDataConnection> data;
  };
  std::optional<Prefetch> prefetch_;
  std::shared_ptr<FTPSizesAhead> sizesAhead_ = std::make_shared<FTPSizesAhead>();
  bool machineListingRefused_ = false;  // the server does not know MLSD: LIST at once
};

// Why a transfer or listing fails when close() ended it.
inline constexpr std::string_view transferInterruptedText = "the connection was closed during the transfer";

// Port rules of the passive-mode replies; nothing when the text names no usable port.
std::optional<int64_t> parseEPSVPort(const std::string& text);
std::optional<int64_t> parsePASVPort(const std::string& text);
// The folder named in a PWD reply ("/" when none is quoted).
std::string parsePWD(const std::string& text);

}  // namespace corvanthel::ftp_engine

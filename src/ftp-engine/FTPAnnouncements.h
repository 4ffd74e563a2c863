#pragma once
// The downloads announced to an FTP client ahead of their turn and not begun yet, with the
// tickets that keep each announcement for as long as its caller holds it.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvanthel::ftp_engine {

// A download announced ahead (FTPClientProtocol::announceDownload). Dropping it withdraws
// the announcement.
class FTPDownloadAhead {
 public:
  virtual ~FTPDownloadAhead() = default;
};

// Shared between a client and its tickets, which may outlive it.
class FTPAnnouncements : public std::enable_shared_from_this<FTPAnnouncements> {
 public:
  // Told the path of an announcement withdrawn before its download began; never after
  // detach(). Runs under the announcements' lock, so it must not call back into them.
  using Withdrawn = std::function<void(const std::string& path)>;
  explicit FTPAnnouncements(Withdrawn withdrawn) : withdrawn_(std::move(withdrawn)) {}

  std::unique_ptr<FTPDownloadAhead> announce(const std::string& path, uint64_t offset);
  // A download begins: the first waiting announcement of it waits no longer.
  void begin(const std::string& path, uint64_t offset);
  bool waiting() const;
  // The oldest waiting announcement, when it is one of a download from byte 0.
  std::optional<std::string> nextFromStart() const;
  // The client is going: nothing is told any more.
  void detach();

 private:
  class Ticket;
  struct Entry {
    uint64_t id;
    std::string path;
    uint64_t offset;
    bool begun;
  };
  void remove(uint64_t id);

  mutable std::mutex mutex_;
  Withdrawn withdrawn_;
  std::list<Entry> entries_;
  uint64_t nextId_ = 1;
};

}  // namespace corvanthel::ftp_engine

#pragma once
// The SIZE questions an FTP client sent ahead of the calls that want their answers: the
// replies owed in the order the questions went out, the answers once read, and the
// tickets that keep each question for as long as its caller holds it.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvanthel::ftp_engine {

// A SIZE sent ahead (FTPClientProtocol::askSizeAhead). Dropping it withdraws the
// question; its reply is still read, and dropped, before the next command's.
class FTPSizeAhead {
 public:
  virtual ~FTPSizeAhead() = default;
};

struct FTPSizeAnswer {
  std::optional<uint64_t> size;  // nothing: the server named no size (no file there)
  std::chrono::steady_clock::time_point askedAt;
};

// Shared between a client and its tickets, which may outlive it.
class FTPSizesAhead : public std::enable_shared_from_this<FTPSizesAhead> {
 public:
  using Clock = std::chrono::steady_clock;
  // An answer older than this is not taken up: as long as the transfer queue keeps what
  // it had asked ahead.
  static constexpr std::chrono::milliseconds kLifetime{2000};

  std::unique_ptr<FTPSizeAhead> asked(const std::string& path, Clock::time_point at);
  // Whether a reply is still owed, and whether one is owed or kept for `path`.
  bool owed() const;
  bool holds(const std::string& path) const;
  // The reply to the oldest question still owed.
  void answer(std::optional<uint64_t> size);
  // The answer about `path` while its ticket is held, nothing of it was forgotten, and it
  // is younger than kLifetime; taken once.
  std::optional<FTPSizeAnswer> take(const std::string& path, Clock::time_point now);
  // The client is about to change `path` (or, for a folder, what lies below it): answers
  // asked before are no longer taken up.
  void forget(const std::string& path);

 private:
  class Ticket;
  struct Entry {
    uint64_t id;
    std::string path;
    Clock::time_point askedAt;
    bool answered = false;
    bool usable = true;  // held, not forgotten, not taken yet
    std::optional<uint64_t> size;
  };
  void withdraw(uint64_t id);
  void pruneLocked();

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // in the order the questions were sent
  uint64_t nextId_ = 1;
};

}  // namespace corvanthel::ftp_engine

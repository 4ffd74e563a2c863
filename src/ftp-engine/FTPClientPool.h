#pragma once
// The connections one login's transfers run over. An FTP connection moves one file at a
// time, so two transfers at once (the two ends of a copy within one server) would wait
// for each other for ever on one client: the first transfer gets the pane's own client,
// each one that overlaps it a connection of its own from the factory, which is lent again
// to the next overlap while it is fresh and closed with the pool.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ftp-engine/FTPClient.h"

namespace corvanthel::ftp_engine {

class FTPClientPool {
 public:
  using Clock = std::chrono::steady_clock;
  // An extra connection idle longer than this is closed rather than lent again: servers
  // drop idle logins, and a job must not fail on a connection the server has let go.
  static constexpr std::chrono::seconds kIdleLifetime{30};

  // One client held for one transfer; given back when it goes.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();

    FTPClientProtocol& client() { return *client_; }
    // The outcome of the transfer: a connection that failed as a connection is closed
    // instead of lent again.
    void settle(const FTPStatus& outcome);

   private:
    friend class FTPClientPool;
    Lease(FTPClientPool* pool, std::shared_ptr<FTPClientProtocol> client, bool isMain);
    FTPClientPool* pool_;
    std::shared_ptr<FTPClientProtocol> client_;
    bool isMain_;
    bool broken_ = false;
  };

  // An empty factory makes no extra connections: an overlapping transfer then fails.
  FTPClientPool(std::shared_ptr<FTPClientProtocol> main, FTPClientFactory factory,
                std::function<Clock::time_point()> now = Clock::now);
  FTPClientPool(const FTPClientPool&) = delete;
  FTPClientPool& operator=(const FTPClientPool&) = delete;

  // The pane's client when no transfer holds it, else a fresh idle extra connection, else
  // a new one; fails with the error of making it, or notConnected once closed. Never waits
  // for another transfer.
  FTPResult<Lease> take();
  // Closes every extra connection (cutting a transfer that runs on one), then the pane's
  // client; later takes fail.
  FTPStatus close();

 private:
  struct Extra {
    std::shared_ptr<FTPClientProtocol> client;
    bool lent = false;
    Clock::time_point idleSince;
  };

  void giveBack(const Lease& lease);
  FTPResult<Lease> makeExtra();

  const std::shared_ptr<FTPClientProtocol> main_;
  const FTPClientFactory factory_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  bool mainLent_ = false;
  bool closed_ = false;
  std::vector<Extra> extras_;
};

}  // namespace corvanthel::ftp_engine

#include "ftp-engine/FTPClientPool.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace corvanthel::ftp_engine {
namespace {

// After these the server has let the connection go, or will at its next command.
bool endsTheConnection(const FTPError& error) {
  return error.kind() == FTPError::Kind::transport ||
         error.kind() == FTPError::Kind::notConnected ||
         (error.kind() == FTPError::Kind::response && error.code() == 421);
}

}  // namespace

FTPClientPool::Lease::Lease(FTPClientPool* pool, std::shared_ptr<FTPClientProtocol> client,
                            bool isMain)
    : pool_(pool), client_(std::move(client)), isMain_(isMain) {}

FTPClientPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      client_(std::move(other.client_)),
      isMain_(other.isMain_),
      broken_(other.broken_) {}

FTPClientPool::Lease::~Lease() {
  if (pool_) pool_->giveBack(*this);
}

void FTPClientPool::Lease::settle(const FTPStatus& outcome) {
  if (!outcome && endsTheConnection(outcome.error())) broken_ = true;
}

FTPClientPool::FTPClientPool(std::shared_ptr<FTPClientProtocol> main, FTPClientFactory factory,
                             std::function<Clock::time_point()> now)
    : main_(std::move(main)), factory_(std::move(factory)), now_(std::move(now)) {}

FTPResult<FTPClientPool::Lease> FTPClientPool::take() {
  std::optional<Lease> idle;
  std::vector<std::shared_ptr<FTPClientProtocol>> stale;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return base::fail(FTPError::notConnected());
    if (!mainLent_) {
      mainLent_ = true;
      return Lease(this, main_, true);
    }
    const auto now = now_();
    for (auto it = extras_.begin(); it != extras_.end() && !idle;) {
      if (it->lent) {
        ++it;
      } else if (now - it->idleSince > kIdleLifetime) {
        stale.push_back(std::move(it->client));
        it = extras_.erase(it);
      } else {
        it->lent = true;
        idle.emplace(Lease(this, it->client, false));
      }
    }
  }
  // Closing takes the client's own lock: never under the pool's.
  for (const auto& client : stale) (void)client->close();
  if (idle) return std::move(*idle);
  return makeExtra();
}

FTPResult<FTPClientPool::Lease> FTPClientPool::makeExtra() {
  if (!factory_)
    return base::fail(FTPError::transport("this connection cannot open another one to the server"));
  // Made without the lock, so that the other transfers give back theirs meanwhile and a
  // close is not held up behind a slow login.
  auto made = factory_();
  if (!made) return base::fail(made.error());
  std::shared_ptr<FTPClientProtocol> client = std::move(*made);
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      extras_.push_back(Extra{client, true, {}});
      return Lease(this, std::move(client), false);
    }
  }
  (void)client->close();
  return base::fail(FTPError::notConnected());
}

void FTPClientPool::giveBack(const Lease& lease) {
  std::shared_ptr<FTPClientProtocol> closing;
  {
    std::lock_guard lock(mutex_);
    if (lease.isMain_) {
      // The pane's client stays the pane's whatever became of the transfer.
      mainLent_ = false;
      return;
    }
    auto it = std::find_if(extras_.begin(), extras_.end(),
                           [&](const Extra& extra) { return extra.client == lease.client_; });
    if (it == extras_.end()) return;  // close() has taken it
    if (lease.broken_) {
      closing = std::move(it->client);
      extras_.erase(it);
    } else {
      it->lent = false;
      it->idleSince = now_();
    }
  }
  if (closing) (void)closing->close();
}

FTPStatus FTPClientPool::close() {
  std::vector<std::shared_ptr<FTPClientProtocol>> extras;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& extra : extras_) extras.push_back(std::move(extra.client));
    extras_.clear();
  }
  // The extra connections first: cutting the end of a copy that runs on one closes the
  // copy's pipe, which frees the end on the pane's client should it wait for room there.
  for (const auto& client : extras) (void)client->close();
  return main_->close();
}

}  // namespace corvanthel::ftp_engine

/*
 * Keeps announced downloads in a list, oldest first, guarded by one mutex. Destroying a ticket
 * removes its entry by id, and the callback hears of it only if that download had not begun.
 */
#include "ftp-engine/FTPAnnouncements.h"

namespace corvanthel::ftp_engine {

class FTPAnnouncements::Ticket final : public FTPDownloadAhead {
 public:
  Ticket(std::shared_ptr<FTPAnnouncements> all, uint64_t id) : all_(std::move(all)), id_(id) {}
  ~Ticket() override { all_->remove(id_); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

 private:
  // Shared ownership keeps the list alive for a ticket that outlives the client.
  std::shared_ptr<FTPAnnouncements> all_;
  uint64_t id_;
};

std::unique_ptr<FTPDownloadAhead> FTPAnnouncements::announce(const std::string& path, uint64_t offset) {
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    entries_.push_back({id, path, offset, false});
  }
  return std::make_unique<Ticket>(shared_from_this(), id);
}

void FTPAnnouncements::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    // Copied out because erasing the entry destroys its path.
    const std::optional<std::string> withdrawn = it->begun ? std::nullopt : std::optional(it->path);
    entries_.erase(it);
    if (withdrawn && withdrawn_) withdrawn_(*withdrawn);
    return;
  }
}

void FTPAnnouncements::begin(const std::string& path, uint64_t offset) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    // With the same download announced twice, one call marks only the older entry and the other
    // keeps waiting.
    if (!e.begun && e.path == path && e.offset == offset) {
      e.begun = true;
      return;
    }
  }
}

bool FTPAnnouncements::waiting() const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    if (!e.begun) return true;
  }
  return false;
}

std::optional<std::string> FTPAnnouncements::nextFromStart() const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    // The oldest waiting entry decides alone: offsets 500 then 0 give nothing.
    if (!e.begun) return e.offset == 0 ? std::optional<std::string>(e.path) : std::nullopt;
  }
  return std::nullopt;
}

void FTPAnnouncements::detach() {
  // Waits out a callback already running, since remove() calls it under this lock.
  std::lock_guard lock(mutex_);
  withdrawn_ = nullptr;
}

}  // namespace corvanthel::ftp_engine

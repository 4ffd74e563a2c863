/*
 * Matches SIZE replies to questions sent earlier, purely by order. asked() appends an entry and
 * returns a ticket, answer() fills the oldest entry without a reply, and take() hands a fresh
 * answer out once. Withdrawing or forgetting only marks an entry unusable; it leaves the list when
 * its reply has also been read. One mutex guards the list, and pruneLocked() expects it to be
 * held.
 */
#include "ftp-engine/FTPSizesAhead.h"

namespace corvanthel::ftp_engine {

namespace {

// Whether `path` is `folder` itself or lies below it.
bool isSameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  // The slash keeps "/a" from matching "/ab".
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.starts_with(prefix);
}

}  // namespace

class FTPSizesAhead::Ticket final : public FTPSizeAhead {
 public:
  Ticket(std::shared_ptr<FTPSizesAhead> all, uint64_t id) : all_(std::move(all)), id_(id) {}
  ~Ticket() override { all_->withdraw(id_); }
  // A copy would withdraw the question on its destruction while the first ticket is still held.
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

 private:
  std::shared_ptr<FTPSizesAhead> all_;
  uint64_t id_;
};

std::unique_ptr<FTPSizeAhead> FTPSizesAhead::asked(const std::string& path, Clock::time_point at) {
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    entries_.push_back({id, path, at, false, true, std::nullopt});
  }
  return std::make_unique<Ticket>(shared_from_this(), id);
}

bool FTPSizesAhead::owed() const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    if (!e.answered) return true;
  }
  return false;
}

bool FTPSizesAhead::holds(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    // An owed reply counts even after its question was withdrawn or forgotten.
    if (e.path == path && (e.usable || !e.answered)) return true;
  }
  return false;
}

void FTPSizesAhead::answer(std::optional<uint64_t> size) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    // Unusable entries take their reply too; skipping them would give their size to the next path.
    if (e.answered) continue;
    e.answered = true;
    e.size = size;
    break;
  }
  pruneLocked();
}

std::optional<FTPSizeAnswer> FTPSizesAhead::take(const std::string& path, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::optional<FTPSizeAnswer> taken;
  for (auto& e : entries_) {
    if (e.path != path || !e.answered || !e.usable) continue;
    // Used up even when too old, so an expired answer is removed rather than found again.
    e.usable = false;
    if (now - e.askedAt <= kLifetime) taken = FTPSizeAnswer{e.size, e.askedAt};
    break;
  }
  pruneLocked();
  return taken;
}

void FTPSizesAhead::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (isSameOrBelow(e.path, path)) e.usable = false;
  }
  pruneLocked();
}

void FTPSizesAhead::withdraw(uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (e.id == id) e.usable = false;
  }
  pruneLocked();
}

void FTPSizesAhead::pruneLocked() {
  // An owed reply keeps its place until it is read, so that replies stay in step.
  entries_.remove_if([](const Entry& e) { return e.answered && !e.usable; });
}

}  // namespace corvanthel::ftp_engine

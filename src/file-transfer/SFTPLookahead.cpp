#include "file-transfer/SFTPLookahead.h"

#include <algorithm>
#include <condition_variable>

namespace corvanthel::file_transfer {

using ssh_engine::SFTPAttributes;
using ssh_engine::SFTPClient;
using ssh_engine::SFTPPending;

struct SFTPLookaheads::Entry {
  enum class Kind { read, exists, create };
  // Where a read's OPEN stands; exists entries are always `open`.
  enum class Stage { opening, open, failed, gone };

  Kind kind = Kind::read;
  std::string path;
  std::uint64_t offset = 0;
  bool forgotten = false;  // guarded by the table's lock

  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  Stage stage = Stage::opening;
  std::optional<SFTPOpenedRead> opened;
  std::optional<SFTPPending<SFTPAttributes>> stat;
};

struct SFTPLookaheads::Table {
  std::shared_ptr<SFTPClient> sftp;
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;
  std::size_t openHandles = 0;

  void add(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
  }
  // Takes the entry out of the table; false when it was no longer there.
  bool remove(const Entry* entry) {
    std::lock_guard lock(mutex);
    return std::erase_if(entries, [&](const auto& e) { return e.get() == entry; }) > 0;
  }
  // The entry for that work, taken out of the table unless `keep`.
  std::shared_ptr<Entry> take(Entry::Kind kind, const std::string& path, std::uint64_t offset,
                              bool keep = false) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return e->kind == kind && !e->forgotten && e->path == path && e->offset == offset;
    });
    if (it == entries.end()) return nullptr;
    auto entry = *it;
    if (!keep) entries.erase(it);
    return entry;
  }
  // Gives back a file made ahead that no write took up.
  void undoCreate(const SFTPClient::Handle& handle, const std::string& path) {
    sftp->closeInBackground(handle);
    sftp->removeInBackground(path);
  }
  // Gives back a handle opened ahead that nothing took up.
  void giveBack(const Entry& entry, const SFTPClient::Handle& handle) {
    if (entry.kind == Entry::Kind::create)
      undoCreate(handle, entry.path);
    else
      sftp->closeInBackground(handle);
  }
  void countHandle(int change) {
    std::lock_guard lock(mutex);
    openHandles = static_cast<std::size_t>(static_cast<long long>(openHandles) + change);
  }
};

namespace {

using Entry = SFTPLookaheads::Entry;
using Table = SFTPLookaheads::Table;

// The object the queue holds; dropping it gives back what the work ahead holds.
class HeldWork final : public Lookahead {
 public:
  HeldWork(std::shared_ptr<Table> table, std::shared_ptr<Entry> entry)
      : table_(std::move(table)), entry_(std::move(entry)) {}
  ~HeldWork() override {
    // Taken up by the provider: the read or exists() owns what there was.
    if (!table_->remove(entry_.get())) return;
    std::optional<SFTPOpenedRead> unused;
    {
      std::lock_guard lock(entry_->mutex);
      // An OPEN still out finds the entry gone and closes its handle itself.
      if (entry_->stage == Entry::Stage::open) unused = std::move(entry_->opened);
      entry_->stage = Entry::Stage::gone;
      entry_->stat.reset();
    }
    if (unused) {
      // Late READ replies are matched by the client and dropped.
      table_->giveBack(*entry_, unused->handle);
      table_->countHandle(-1);
    }
  }

 private:
  std::shared_ptr<Table> table_;
  std::shared_ptr<Entry> entry_;
};

// Takes an OPEN's answer into its entry: a failure is noted, a handle whose work was dropped
// meanwhile is given back, and an open handle is kept with what `start` sends on it.
template <typename Start>
void settleOpen(Table& table, Entry& entry, SFTPClient::Result<SFTPClient::Handle> handle, Start start) {
  std::unique_lock lock(entry.mutex);
  if (!handle) {
    entry.stage = Entry::Stage::failed;
    entry.changed.notify_all();
    return;
  }
  if (entry.stage == Entry::Stage::gone) {
    lock.unlock();
    table.giveBack(entry, *handle);
    return;
  }
  SFTPOpenedRead opened{std::move(handle).value(), {}};
  start(opened);
  entry.opened = std::move(opened);
  entry.stage = Entry::Stage::open;
  table.countHandle(+1);
  entry.changed.notify_all();
}

// The handle opened ahead for that work, once its OPEN is answered (within kOpenWait);
// taken out of the table either way.
std::optional<SFTPOpenedRead> takeOpened(Table& table, Entry::Kind kind, const std::string& path,
                                         std::uint64_t offset) {
  auto entry = table.take(kind, path, offset);
  if (!entry) return std::nullopt;
  std::unique_lock lock(entry->mutex);
  entry->changed.wait_for(lock, SFTPLookaheads::kOpenWait,
                          [&] { return entry->stage != Entry::Stage::opening; });
  const bool open = entry->stage == Entry::Stage::open;
  // A handle that comes after all is given back by the reply's own step.
  entry->stage = Entry::Stage::gone;
  if (!open) return std::nullopt;
  table.countHandle(-1);
  return std::move(entry->opened);
}

bool within(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.starts_with(prefix);
}

}  // namespace

SFTPLookaheads::SFTPLookaheads(std::shared_ptr<SFTPClient> sftp)
    : table_(std::make_shared<Table>()) {
  table_->sftp = std::move(sftp);
}

SFTPLookaheads::~SFTPLookaheads() = default;

std::unique_ptr<Lookahead> SFTPLookaheads::startRead(const std::string& path, std::uint64_t offset,
                                                     std::uint32_t length, std::size_t reads) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::read;
  entry->path = path;
  entry->offset = offset;
  table_->add(entry);
  // Runs where the reply is taken in; holds only what outlives the provider.
  auto opened = [table = table_, entry, offset, length,
                 reads](SFTPClient::Result<SFTPClient::Handle> handle) {
    settleOpen(*table, *entry, std::move(handle), [&](SFTPOpenedRead& read) {
      std::uint64_t next = offset;
      for (std::size_t i = 0; i < reads; ++i, next += length)
        read.requests.push_back({next, length, table->sftp->startRead(read.handle, next, length)});
    });
  };
  table_->sftp->openForReadThen(path, std::move(opened));
  return std::make_unique<HeldWork>(table_, entry);
}

std::unique_ptr<Lookahead> SFTPLookaheads::startExists(const std::string& path) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::exists;
  entry->path = path;
  entry->stage = Entry::Stage::open;
  entry->stat.emplace(table_->sftp->startStat(path));
  table_->add(entry);
  return std::make_unique<HeldWork>(table_, entry);
}

std::unique_ptr<Lookahead> SFTPLookaheads::startCreate(const std::string& path) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::create;
  entry->path = path;
  table_->add(entry);
  auto made = [table = table_, entry](SFTPClient::Result<SFTPClient::Handle> handle) {
    settleOpen(*table, *entry, std::move(handle), [](SFTPOpenedRead&) {});
  };
  table_->sftp->openNewForWriteThen(path, std::move(made));
  return std::make_unique<HeldWork>(table_, entry);
}

std::optional<bool> SFTPLookaheads::existsBeforeCreated(const std::string& path) {
  auto entry = table_->take(Entry::Kind::create, path, 0, true);
  if (!entry) return std::nullopt;
  std::unique_lock lock(entry->mutex);
  entry->changed.wait_for(lock, kOpenWait, [&] { return entry->stage != Entry::Stage::opening; });
  if (entry->stage == Entry::Stage::open) return false;
  // Refused (something is there) or unanswered: the caller asks the server itself.
  entry->stage = Entry::Stage::gone;
  lock.unlock();
  table_->remove(entry.get());
  return std::nullopt;
}

std::optional<SFTPClient::Handle> SFTPLookaheads::takeCreated(const std::string& path) {
  auto opened = takeOpened(*table_, Entry::Kind::create, path, 0);
  if (!opened) return std::nullopt;
  return std::move(opened->handle);
}

std::optional<SFTPOpenedRead> SFTPLookaheads::takeRead(const std::string& path,
                                                       std::uint64_t offset) {
  return takeOpened(*table_, Entry::Kind::read, path, offset);
}

std::optional<SFTPPending<SFTPAttributes>> SFTPLookaheads::takeExists(const std::string& path) {
  auto entry = table_->take(Entry::Kind::exists, path, 0);
  if (!entry) return std::nullopt;
  std::lock_guard lock(entry->mutex);
  entry->stage = Entry::Stage::gone;
  return std::move(entry->stat);
}

void SFTPLookaheads::forget(const std::string& path) {
  std::lock_guard lock(table_->mutex);
  for (auto& entry : table_->entries)
    if (within(entry->path, path)) entry->forgotten = true;
}

std::size_t SFTPLookaheads::openHandles() const {
  std::lock_guard lock(table_->mutex);
  return table_->openHandles;
}

}  // namespace corvanthel::file_transfer

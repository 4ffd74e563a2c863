#include "file-transfer/S3Lookahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

using s3_engine::S3Error;
using s3_engine::S3ObjectInfo;

struct S3Lookaheads::Entry {
  enum class Kind { read, exists };

  Kind kind = Kind::read;
  std::string path;
  std::uint64_t offset = 0;

  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::deque<s3_engine::Bytes> chunks;  // arrived, not yet handed on
  std::size_t held = 0;                // bytes in `chunks`
  bool delivered = false;              // a byte of the object arrived
  bool stopped = false;                // nobody takes the rest: the request ends
  bool finished = false;               // the request's thread is about to end
  std::optional<base::Status<S3Error>> readStatus;
  std::optional<base::Result<std::optional<S3ObjectInfo>, S3Error>> info;

  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
    chunks.clear();
    held = 0;
    changed.notify_all();
  }
  bool hasFinished() {
    std::lock_guard lock(mutex);
    return finished;
  }
  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
};

struct S3Lookaheads::Table {
  struct Runner {
    std::shared_ptr<Entry> entry;
    std::thread thread;
  };

  std::shared_ptr<s3_engine::S3ClientProtocol> client;
  mutable std::mutex mutex;                     // guards the fields below
  std::vector<std::shared_ptr<Entry>> waiting;  // started, neither taken up nor dropped
  std::vector<Runner> runners;                  // threads not joined yet

  ~Table() {
    for (auto& runner : runners) {
      runner.entry->stop();
      runner.thread.join();
    }
  }

  void launch(const std::shared_ptr<Entry>& entry, std::thread thread) {
    std::lock_guard lock(mutex);
    waiting.push_back(entry);
    runners.push_back({entry, std::move(thread)});
  }
  // The entry for that work, out of the table now.
  std::shared_ptr<Entry> take(Entry::Kind kind, const std::string& path, std::uint64_t offset) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& e) {
      return e->kind == kind && e->path == path && e->offset == offset;
    });
    if (it == waiting.end()) return nullptr;
    auto entry = *it;
    waiting.erase(it);
    return entry;
  }
  // Stops the entries that `unfit` picks and nobody has taken up.
  void dropIf(const std::function<bool(const Entry&)>& unfit) {
    std::vector<std::shared_ptr<Entry>> dropped;
    {
      std::lock_guard lock(mutex);
      std::erase_if(waiting, [&](const auto& e) {
        if (!unfit(*e)) return false;
        dropped.push_back(e);
        return true;
      });
    }
    for (auto& entry : dropped) entry->stop();
    reap();
  }
  // Joins the threads whose requests have ended.
  void reap() {
    std::vector<Runner> ended;
    {
      std::lock_guard lock(mutex);
      std::erase_if(runners, [&](Runner& runner) {
        if (!runner.entry->hasFinished()) return false;
        ended.push_back(std::move(runner));
        return true;
      });
    }
    for (auto& runner : ended) runner.thread.join();
  }
  std::size_t running() {
    reap();
    std::lock_guard lock(mutex);
    return runners.size();
  }
};

namespace {

using Entry = S3Lookaheads::Entry;
using Table = S3Lookaheads::Table;

// The object the queue holds; dropping it stops the request unless it was taken up.
class HeldWork final : public Lookahead {
 public:
  HeldWork(std::shared_ptr<Table> table, std::shared_ptr<Entry> entry)
      : table_(std::move(table)), entry_(std::move(entry)) {}
  ~HeldWork() override {
    table_->dropIf([&](const Entry& e) { return &e == entry_.get(); });
  }

 private:
  std::shared_ptr<Table> table_;
  std::shared_ptr<Entry> entry_;
};

// Takes the reply in as it arrives, until kHeldBytes wait to be handed on.
bool holdChunk(Entry& entry, s3_engine::Bytes chunk) {
  std::unique_lock lock(entry.mutex);
  if (entry.stopped) return false;
  if (chunk.empty()) return true;
  entry.delivered = true;
  entry.held += chunk.size();
  entry.chunks.push_back(std::move(chunk));
  entry.changed.notify_all();
  entry.changed.wait(lock, [&] { return entry.stopped || entry.held < S3Lookaheads::kHeldBytes; });
  return !entry.stopped;
}

// The request of an entry, on the entry's own thread; holds only what outlives the table.
// Once the entry is stopped the request is given up, also while it waits for the store.
void runRequest(const std::shared_ptr<s3_engine::S3ClientProtocol>& client,
                const std::shared_ptr<Entry>& entry) {
  const s3_engine::CancellationTest isStopped = [&] { return entry->isStopped(); };
  if (entry->kind == Entry::Kind::read) {
    auto status = client->download(
        entry->path, entry->offset,
        [&](s3_engine::Bytes chunk) { return holdChunk(*entry, std::move(chunk)); }, isStopped);
    std::lock_guard lock(entry->mutex);
    entry->readStatus = std::move(status);
    entry->finished = true;
    entry->changed.notify_all();
    return;
  }
  auto info = client->objectInfo(entry->path, isStopped);
  std::lock_guard lock(entry->mutex);
  entry->info = std::move(info);
  entry->finished = true;
  entry->changed.notify_all();
}

}  // namespace

S3Lookaheads::S3Lookaheads(std::shared_ptr<s3_engine::S3ClientProtocol> client)
    : table_(std::make_shared<Table>()) {
  table_->client = std::move(client);
}

S3Lookaheads::~S3Lookaheads() = default;

std::unique_ptr<Lookahead> S3Lookaheads::start(const std::shared_ptr<Entry>& entry) {
  table_->reap();
  try {
    table_->launch(entry, std::thread(runRequest, table_->client, entry));
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::make_unique<HeldWork>(table_, entry);
}

std::unique_ptr<Lookahead> S3Lookaheads::startRead(const std::string& path, std::uint64_t offset) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::read;
  entry->path = path;
  entry->offset = offset;
  return start(entry);
}

std::unique_ptr<Lookahead> S3Lookaheads::startExists(const std::string& path) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::exists;
  entry->path = path;
  return start(entry);
}

std::optional<base::Status<S3Error>> S3Lookaheads::takeRead(const std::string& path,
                                                            std::uint64_t offset,
                                                            const s3_engine::ChunkConsumer& onChunk) {
  auto entry = table_->take(Entry::Kind::read, path, offset);
  if (!entry) return std::nullopt;
  std::unique_lock lock(entry->mutex);
  const auto arrived = [&] { return !entry->chunks.empty() || entry->finished; };
  entry->changed.wait(lock, arrived);
  if (!entry->delivered && !entry->readStatus->ok()) return std::nullopt;
  for (;;) {
    entry->changed.wait(lock, arrived);
    if (entry->chunks.empty()) break;
    s3_engine::Bytes chunk = std::move(entry->chunks.front());
    entry->chunks.pop_front();
    entry->held -= chunk.size();
    entry->changed.notify_all();
    lock.unlock();
    const bool more = onChunk(std::move(chunk));
    lock.lock();
    if (!more) {
      // Stopped by the consumer, which is no failure; the request ends on its own thread.
      lock.unlock();
      entry->stop();
      table_->reap();
      return base::Done{};
    }
  }
  auto status = std::move(*entry->readStatus);
  lock.unlock();
  table_->reap();
  return status;
}

std::optional<bool> S3Lookaheads::takeExists(const std::string& path) {
  auto entry = table_->take(Entry::Kind::exists, path, 0);
  if (!entry) return std::nullopt;
  std::unique_lock lock(entry->mutex);
  entry->changed.wait(lock, [&] { return entry->finished; });
  std::optional<bool> known;
  if (entry->info->ok()) known = entry->info->value().has_value();
  lock.unlock();
  table_->reap();
  return known;
}

void S3Lookaheads::forget(const std::string& path) {
  table_->dropIf([&](const Entry& e) { return isSameOrInside(e.path, path); });
}

std::size_t S3Lookaheads::running() const { return table_->running(); }

}  // namespace corvanthel::file_transfer

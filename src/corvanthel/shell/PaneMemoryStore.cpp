/*
 * Keeps the panes' memory in step with the vault's meta table. The setters change the copy in
 * memory and take a snapshot for the timer, whose expiry hands that snapshot to the worker; load
 * goes through the same worker, and its reply replaces the copy. Each queued task shares ownership
 * of the database, so it can finish after the store has let go of it. On a lock, flush has to come
 * before detach, because detach empties the memory that flush would write.
 */
#include "corvanthel/shell/PaneMemoryStore.h"

#include "corvanthel/shell/BackgroundWork.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
namespace {

// A missing entry and one that fromJson rejects both give nullopt, which load turns into an empty
// memory.
std::optional<file_transfer::PaneMemory> readMemory(const vault_store::VaultDatabase& db) {
  const auto stored = db.meta().getJSON(PaneMemoryStore::kMetaKey);
  if (!stored || !*stored) {
    return std::nullopt;
  }
  auto memory = file_transfer::PaneMemory::fromJson(nlohmann::json::parse((*stored)->dump()));
  return memory ? std::optional(std::move(*memory)) : std::nullopt;
}

// A failed write is discarded: the memory keeps its value and the next save writes it.
void writeMemory(const vault_store::VaultDatabase& db, const file_transfer::PaneMemory& memory) {
  (void)db.meta().setJSON(PaneMemoryStore::kMetaKey, memory.toJson());
}

}  // namespace

PaneMemoryStore::PaneMemoryStore(QObject* parent)
    : QObject(parent), replies_(std::make_shared<ReplyChannel>(this)) {
  disk_.setMaxThreadCount(1);
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  connect(&saveTimer_, &QTimer::timeout, this, &PaneMemoryStore::runPendingSave);
}

PaneMemoryStore::~PaneMemoryStore() {
  replies_->close();
  disk_.waitForDone();
}

void PaneMemoryStore::setDatabase(std::shared_ptr<vault_store::VaultDatabase> database) {
  database_ = std::move(database);
}

void PaneMemoryStore::load(std::function<void()> done) {
  if (!database_) {
    if (done) {
      done();
    }
    return;
  }
  if (savePending()) {
    flush();  // queued before the read, which then finds it
  }
  auto database = database_;
  runInBackground(
      disk_, replies_, [database] { return readMemory(*database); },
      [this, database, done = std::move(done)](std::optional<file_transfer::PaneMemory> read) {
        // A lock or reset while the read ran detached the store: keep it empty.
        if (database_ == database) {
          memory_ = read.value_or(file_transfer::PaneMemory{});
        }
        // Runs even when the result was dropped, so a caller waiting for the load still gets its
        // answer.
        if (done) {
          done();
        }
      });
}

void PaneMemoryStore::setFolder(const std::string& path, const std::string& key) {
  if (!database_ || memory_.folder(key) == path) {
    return;
  }
  memory_.setFolder(path, key);
  scheduleSave();
}

void PaneMemoryStore::setViewPrefs(const file_transfer::PaneViewPrefs& prefs, const std::string& key) {
  if (!database_ || memory_.viewPrefs(key) == prefs) {
    return;
  }
  memory_.setViewPrefs(prefs, key);
  scheduleSave();
}

void PaneMemoryStore::forgetHosts(const std::vector<std::string>& hostIds) {
  if (!database_ || hostIds.empty()) {
    return;
  }
  memory_.forgetHosts(hostIds);
  scheduleSave();
}

// Each call replaces the snapshot and restarts the timer: changes at 0 and 300 ms give one write
// at about 800 ms.
void PaneMemoryStore::scheduleSave() {
  pendingDatabase_ = database_;
  pendingMemory_ = memory_;
  saveTimer_.start();
}

void PaneMemoryStore::runPendingSave() {
  // The snapshot carries its own database, so a save still pending after detach goes to the vault
  // in which the change was made.
  auto database = std::move(pendingDatabase_);
  pendingDatabase_.reset();
  if (!database) {
    return;
  }
  write(std::move(database), pendingMemory_, true);
}

void PaneMemoryStore::write(std::shared_ptr<vault_store::VaultDatabase> database,
                            file_transfer::PaneMemory memory, bool announce) {
  // The task holds its own copies of both arguments, so later changes on the interface thread
  // cannot alter what the worker is writing.
  runInBackground(
      disk_, replies_,
      [database = std::move(database), memory = std::move(memory)] {
        writeMemory(*database, memory);
        return true;
      },
      [this, announce](bool) {
        if (announce) {
          emit saved();
        }
      });
}

void PaneMemoryStore::flush() {
  saveTimer_.stop();
  pendingDatabase_.reset();
  // Queued behind a delayed save already under way, so it cannot be overwritten by it.
  if (database_) {
    write(database_, memory_, false);
  }
}

void PaneMemoryStore::waitForWrites() { disk_.waitForDone(); }

void PaneMemoryStore::reset() {
  saveTimer_.stop();
  pendingDatabase_.reset();
  memory_ = {};
  database_.reset();
}

void PaneMemoryStore::detach() {
  memory_ = {};
  database_.reset();
}

}  // namespace corvanthel::shell

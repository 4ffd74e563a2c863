/*
 * Keeps the pane memory in RAM and mirrors it to the open vault's metadata. load fills an empty
 * memory on a worker; a changed preference schedules a delayed save, which takes its own copy of
 * database and memory and writes on a worker too. flush writes at once on the calling thread and
 * has to precede detach, while reset drops a waiting save unwritten.
 */
#include "Corvanthel/shell/PaneMemoryStore.h"

#include "vault-store/VaultDatabase.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrent>

namespace shell {
namespace {

std::optional<filetransfer::PaneMemory> readMemory(const vaultstore::VaultDatabase& db) {
  const auto stored = db.meta().getJSON(PaneMemoryStore::kMetaKey);
  if (!stored || !*stored) {
    return std::nullopt;
  }
  auto memory = filetransfer::PaneMemory::fromJson(nlohmann::json::parse((*stored)->dump()));
  return memory ? std::optional(std::move(*memory)) : std::nullopt;
}

// A failed write is discarded: the memory keeps its value and the next save writes it.
void writeMemory(const vaultstore::VaultDatabase& db, const filetransfer::PaneMemory& memory) {
  (void)db.meta().setJSON(PaneMemoryStore::kMetaKey, memory.toJson());
}

}  // namespace

PaneMemoryStore::PaneMemoryStore(QObject* parent) : QObject(parent) {
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  connect(&saveTimer_, &QTimer::timeout, this, &PaneMemoryStore::runPendingSave);
}

void PaneMemoryStore::setDatabase(std::shared_ptr<vaultstore::VaultDatabase> database) {
  database_ = std::move(database);
}

void PaneMemoryStore::load(std::function<void()> done) {
  // A memory that already has content is not read again, so unsaved changes are not overwritten.
  // done then runs before load returns, otherwise after the worker has finished.
  if (!database_ || !memory_.empty()) {
    if (done) {
      done();
    }
    return;
  }
  auto database = database_;
  QPointer<PaneMemoryStore> self(this);
  QtConcurrent::run([database] { return readMemory(*database); })
      .then(this, [self, database, done = std::move(done)](std::optional<filetransfer::PaneMemory> read) {
        // A lock or reset while the read ran detached the store: keep it empty.
        if (self && self->database_ == database) {
          self->memory_ = read.value_or(filetransfer::PaneMemory{});
        }
        if (done) {
          done();
        }
      });
}

void PaneMemoryStore::setViewPrefs(const filetransfer::PaneViewPrefs& prefs, const std::string& key) {
  if (memory_.viewPrefs(key) == prefs) {
    return;
  }
  memory_.setViewPrefs(prefs, key);
  scheduleSave();
}

void PaneMemoryStore::scheduleSave() {
  // Database and memory are captured as a pair, so the save still writes the right values to the
  // right vault if detach clears the members before the timer fires.
  pendingDatabase_ = database_;
  pendingMemory_ = memory_;
  saveTimer_.start();
}

void PaneMemoryStore::runPendingSave() {
  auto database = std::move(pendingDatabase_);
  pendingDatabase_.reset();
  if (!database) {
    return;
  }
  QPointer<PaneMemoryStore> self(this);
  inFlight_ = QtConcurrent::run([database, memory = pendingMemory_] { writeMemory(*database, memory); });
  inFlight_.then(this, [self] {
        if (self) {
          emit self->saved();
        }
      });
}

void PaneMemoryStore::flush() {
  saveTimer_.stop();
  pendingDatabase_.reset();
  // A delayed save already under way must not land after this newer write.
  inFlight_.waitForFinished();
  if (database_) {
    writeMemory(*database_, memory_);
  }
}

void PaneMemoryStore::reset() {
  saveTimer_.stop();
  pendingDatabase_.reset();
  memory_ = {};
  database_.reset();
}

// Unlike reset, this leaves a waiting save in place; after a flush there is none.
void PaneMemoryStore::detach() {
  memory_ = {};
  database_.reset();
}

}  // namespace shell

#include "vault-store/GatheringFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace corvanthel::vault_store {
namespace {

// The most a file gathers before it writes: a whole number of pages of any size up to
// 4 KiB, and below the 128 KiB that the system layer writes in one call at most (it
// writes nothing of a larger request and calls the disk full).
constexpr int kGatherLimit = 124 * 1024;

// SQLite allocates the layer's file object; the system layer's own object follows it.
struct GatheringFile {
  sqlite3_file base;
  sqlite3_file* real;
  unsigned char* gathered;  // kGatherLimit bytes once the file has gathered anything
  sqlite3_int64 gatheredAt;
  int gatheredSize;
};

struct Layer {
  sqlite3_vfs vfs;
  sqlite3_vfs* system;
};

Layer& layer();

GatheringFile& of(sqlite3_file* file) { return *reinterpret_cast<GatheringFile*>(file); }
const sqlite3_io_methods& realMethods(const GatheringFile& f) { return *f.real->pMethods; }

// Writes what was gathered; whatever happens, the file holds nothing gathered after it.
int flush(GatheringFile& f) {
  if (f.gatheredSize == 0) return SQLITE_OK;
  const int size = f.gatheredSize;
  f.gatheredSize = 0;
  return realMethods(f).xWrite(f.real, f.gathered, size, f.gatheredAt);
}

int gatherClose(sqlite3_file* file) {
  GatheringFile& f = of(file);
  const int flushed = flush(f);
  const int closed = realMethods(f).xClose(f.real);
  sqlite3_free(f.gathered);
  f.gathered = nullptr;
  return flushed != SQLITE_OK ? flushed : closed;
}

int gatherRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xRead(f.real, out, amount, offset);
}

int gatherWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  GatheringFile& f = of(file);
  const bool follows = f.gatheredSize > 0 && offset == f.gatheredAt + f.gatheredSize;
  if (follows && f.gatheredSize + amount <= kGatherLimit) {
    std::memcpy(f.gathered + f.gatheredSize, data, static_cast<std::size_t>(amount));
    f.gatheredSize += amount;
    return SQLITE_OK;
  }
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  if (f.gathered == nullptr && amount < kGatherLimit) {
    f.gathered = static_cast<unsigned char*>(sqlite3_malloc(kGatherLimit));
  }
  if (f.gathered == nullptr || amount >= kGatherLimit) {
    return realMethods(f).xWrite(f.real, data, amount, offset);
  }
  std::memcpy(f.gathered, data, static_cast<std::size_t>(amount));
  f.gatheredAt = offset;
  f.gatheredSize = amount;
  return SQLITE_OK;
}

int gatherTruncate(sqlite3_file* file, sqlite3_int64 size) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xTruncate(f.real, size);
}

int gatherSync(sqlite3_file* file, int flags) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xSync(f.real, flags);
}

int gatherFileSize(sqlite3_file* file, sqlite3_int64* size) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xFileSize(f.real, size);
}

int gatherLock(sqlite3_file* file, int level) {
  GatheringFile& f = of(file);
  return realMethods(f).xLock(f.real, level);
}

// Another connection may read the file as soon as the lock is down.
int gatherUnlock(sqlite3_file* file, int level) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xUnlock(f.real, level);
}

int gatherCheckReservedLock(sqlite3_file* file, int* held) {
  GatheringFile& f = of(file);
  return realMethods(f).xCheckReservedLock(f.real, held);
}

int gatherFileControl(sqlite3_file* file, int op, void* argument) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xFileControl(f.real, op, argument);
}

int gatherSectorSize(sqlite3_file* file) {
  GatheringFile& f = of(file);
  return realMethods(f).xSectorSize(f.real);
}

int gatherDeviceCharacteristics(sqlite3_file* file) {
  GatheringFile& f = of(file);
  return realMethods(f).xDeviceCharacteristics(f.real);
}

int gatherShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** at) {
  GatheringFile& f = of(file);
  return realMethods(f).xShmMap(f.real, region, size, extend, at);
}

int gatherShmLock(sqlite3_file* file, int offset, int n, int flags) {
  GatheringFile& f = of(file);
  return realMethods(f).xShmLock(f.real, offset, n, flags);
}

void gatherShmBarrier(sqlite3_file* file) {
  GatheringFile& f = of(file);
  realMethods(f).xShmBarrier(f.real);
}

int gatherShmUnmap(sqlite3_file* file, int deleteFlag) {
  GatheringFile& f = of(file);
  return realMethods(f).xShmUnmap(f.real, deleteFlag);
}

// A mapped page is read without a call of this layer: what was gathered goes first.
int gatherFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** at) {
  GatheringFile& f = of(file);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return realMethods(f).xFetch(f.real, offset, amount, at);
}

int gatherUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* at) {
  GatheringFile& f = of(file);
  return realMethods(f).xUnfetch(f.real, offset, at);
}

const sqlite3_io_methods kMethods = {
    3,
    gatherClose,
    gatherRead,
    gatherWrite,
    gatherTruncate,
    gatherSync,
    gatherFileSize,
    gatherLock,
    gatherUnlock,
    gatherCheckReservedLock,
    gatherFileControl,
    gatherSectorSize,
    gatherDeviceCharacteristics,
    gatherShmMap,
    gatherShmLock,
    gatherShmBarrier,
    gatherShmUnmap,
    gatherFetch,
    gatherUnfetch,
};

// SQLite calls the methods the table's version offers (shared memory from 2, mapping
// from 3), so each file gets a table of its system file's version: past it, the system
// file has no methods to pass the calls on to.
const sqlite3_io_methods* methodsFor(const sqlite3_file& real) {
  static const std::array<sqlite3_io_methods, 3> byVersion = [] {
    std::array<sqlite3_io_methods, 3> tables{kMethods, kMethods, kMethods};
    for (int v = 1; v <= 3; ++v) tables[v - 1].iVersion = v;
    return tables;
  }();
  return &byVersion[std::clamp(real.pMethods->iVersion, 1, 3) - 1];
}

int gatherOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* system = layer().system;
  GatheringFile& f = of(file);
  f.real = reinterpret_cast<sqlite3_file*>(&f + 1);
  f.gathered = nullptr;
  f.gatheredAt = 0;
  f.gatheredSize = 0;
  const int rc = system->xOpen(system, name, f.real, flags, outFlags);
  // SQLite calls xClose only on a file whose methods are set.
  f.base.pMethods = f.real->pMethods != nullptr ? methodsFor(*f.real) : nullptr;
  return rc;
}

Layer& layer() {
  static Layer instance = [] {
    Layer made{};
    made.system = sqlite3_vfs_find(nullptr);
    // The system layer's other calls (delete, access, names, time, randomness) are used
    // as they are; they read nothing of the layer object but its size limits and data.
    made.vfs = *made.system;
    made.vfs.pNext = nullptr;
    made.vfs.zName = "corvanthel-gathering";
    made.vfs.szOsFile = static_cast<int>(sizeof(GatheringFile)) + made.system->szOsFile;
    made.vfs.xOpen = gatherOpen;
    return made;
  }();
  return instance;
}

}  // namespace

const char* gatheringFilesName() {
  static std::once_flag registered;
  std::call_once(registered, [] { sqlite3_vfs_register(&layer().vfs, 0); });
  return layer().vfs.zName;
}

}  // namespace corvanthel::vault_store

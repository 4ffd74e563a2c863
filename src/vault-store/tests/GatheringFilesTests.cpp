// The file layer that gathers consecutive writes: what a connection writes through it is
// what every reader sees, mid-transaction, after a rollback and from another connection,
// and a commit of many pages takes a few system calls, not one per page.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/PeerInfo.h"
#include "vault-store/GatheringFiles.h"

namespace {

using corvanthel::vault_store::gatheringFilesName;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db open(const std::string& path, const char* layer) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, layer);
  Db owned(db);
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
  return owned;
}

void run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message ? message : "");
}

std::string text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

// Rows of about 300 bytes, enough of them to fill well over a thousand 1 KiB pages.
constexpr int kRows = 5000;
const char* kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
    "INSERT INTO t SELECT i, printf('%0300d', i) FROM n";

// A table written through the layer, with a page cache small enough that a transaction
// spills pages to the file (and reads them back) before it commits.
struct Written {
  testsupport::TempDir dir;
  std::string path = (dir.path() / "gathered.db").string();
  Db db = open(path, gatheringFilesName());

  Written() {
    run(db.get(), "PRAGMA page_size = 1024");
    run(db.get(), "PRAGMA cache_size = 20");
    run(db.get(), "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    run(db.get(), "CREATE INDEX t_body ON t (body)");
  }
};

TEST(GatheringFiles, WhatIsWrittenIsWhatEveryReaderSees) {
  Written w;
  run(w.db.get(), "BEGIN");
  run(w.db.get(), kFill);
  // Mid-transaction the small cache has written pages out and must read them back.
  EXPECT_EQ(text(w.db.get(), "SELECT sum(length(body)) FROM t"), std::to_string(kRows * 300));
  EXPECT_EQ(text(w.db.get(), "SELECT body FROM t WHERE id = 4321"), std::string(296, '0') + "4321");
  run(w.db.get(), "COMMIT");

  // Another connection, through SQLite's own layer, sees the commit at once.
  Db other = open(w.path, nullptr);
  EXPECT_EQ(text(other.get(), "SELECT count(*) FROM t"), std::to_string(kRows));
  EXPECT_EQ(text(other.get(), "PRAGMA integrity_check"), "ok");
  other.reset();

  // A reopened file holds the same.
  w.db = open(w.path, gatheringFilesName());
  EXPECT_EQ(text(w.db.get(), "SELECT max(id) FROM t"), std::to_string(kRows));
  EXPECT_EQ(text(w.db.get(), "PRAGMA integrity_check"), "ok");
}

TEST(GatheringFiles, ARollbackRestoresPagesAlreadyWrittenToTheFile) {
  Written w;
  run(w.db.get(), kFill);
  const std::string before = text(w.db.get(), "SELECT group_concat(body, '') FROM t");
  run(w.db.get(), "BEGIN");
  // Every page changes; the small cache writes most of them to the file before the
  // rollback reads their old contents back from the journal.
  run(w.db.get(), "UPDATE t SET body = printf('%0300d', -id)");
  run(w.db.get(), "DELETE FROM t WHERE id % 3 = 0");
  run(w.db.get(), "ROLLBACK");
  EXPECT_EQ(text(w.db.get(), "SELECT group_concat(body, '') FROM t"), before);
  Db other = open(w.path, nullptr);
  EXPECT_EQ(text(other.get(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(text(other.get(), "SELECT count(*) FROM t"), std::to_string(kRows));
}

// One file of the layer, used as SQLite uses it.
class LayerFile {
 public:
  explicit LayerFile(const std::string& path)
      : vfs_(sqlite3_vfs_find(gatheringFilesName())), storage_(vfs_->szOsFile) {
    const int flags = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE;
    EXPECT_EQ(vfs_->xOpen(vfs_, path.c_str(), file(), flags, nullptr), SQLITE_OK);
  }
  ~LayerFile() { file()->pMethods->xClose(file()); }
  LayerFile(const LayerFile&) = delete;
  LayerFile& operator=(const LayerFile&) = delete;

  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }
  const sqlite3_io_methods& calls() { return *file()->pMethods; }

 private:
  sqlite3_vfs* vfs_;
  std::vector<std::uint64_t> storage_;  // SQLite's file objects are 8-byte aligned
};

std::string onDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GatheringFiles, EveryCallThatLooksAtTheFileSeesTheGatheredWrites) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "raw").string();
  const std::string a(1024, 'a'), b(1024, 'b'), c(1024, 'c');
  auto opened = std::make_unique<LayerFile>(path);
  LayerFile& f = *opened;
  ASSERT_EQ(f.calls().xWrite(f.file(), a.data(), 1024, 0), SQLITE_OK);
  ASSERT_EQ(f.calls().xWrite(f.file(), b.data(), 1024, 1024), SQLITE_OK);
  EXPECT_EQ(onDisk(path), "") << "consecutive writes are gathered";

  std::string read(1024, '?');
  ASSERT_EQ(f.calls().xRead(f.file(), read.data(), 1024, 512), SQLITE_OK);
  EXPECT_EQ(read, a.substr(512) + b.substr(0, 512));

  ASSERT_EQ(f.calls().xWrite(f.file(), c.data(), 1024, 2048), SQLITE_OK);
  sqlite3_int64 size = 0;
  ASSERT_EQ(f.calls().xFileSize(f.file(), &size), SQLITE_OK);
  EXPECT_EQ(size, 3072);

  // A write elsewhere, then over what is gathered: both reach the file in their order.
  ASSERT_EQ(f.calls().xWrite(f.file(), c.data(), 1024, 4096), SQLITE_OK);
  ASSERT_EQ(f.calls().xWrite(f.file(), a.data(), 1024, 4096), SQLITE_OK);
  ASSERT_EQ(f.calls().xSync(f.file(), SQLITE_SYNC_NORMAL), SQLITE_OK);
  EXPECT_EQ(onDisk(path), a + b + c + std::string(1024, '\0') + a);

  ASSERT_EQ(f.calls().xWrite(f.file(), b.data(), 1024, 5120), SQLITE_OK);
  ASSERT_EQ(f.calls().xUnlock(f.file(), SQLITE_LOCK_NONE), SQLITE_OK);
  EXPECT_EQ(onDisk(path).size(), 6144u) << "an unlock lets others read";

  ASSERT_EQ(f.calls().xWrite(f.file(), c.data(), 1024, 6144), SQLITE_OK);
  ASSERT_EQ(f.calls().xTruncate(f.file(), 2048), SQLITE_OK);
  opened.reset();
  EXPECT_EQ(onDisk(path), a + b) << "a truncation cuts what was gathered too";
}

// The process's count of write system calls, from the kernel's accounting of it.
long long writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

TEST(GatheringFiles, ACommitOfManyPagesTakesFewWrites) {
  Written w;
  run(w.db.get(), "PRAGMA cache_size = 10000");
  const long long before = writeCalls();
  ASSERT_GE(before, 0) << "/proc/self/io is not readable";
  run(w.db.get(), kFill);
  const long long calls = writeCalls() - before;
  const long long pages = std::stoll(text(w.db.get(), "PRAGMA page_count"));
  ASSERT_GT(pages, 1000);
  EXPECT_LT(calls, pages / 20) << calls << " writes for " << pages << " pages";
}

}  // namespace

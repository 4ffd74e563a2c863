#pragma once
// The file layer the vault's connections open their files through: SQLite's own layer
// for this system, except that writes that carry on where the last one ended are gathered
// and reach the file in one system call. A commit writes its pages in ascending order,
// one page per call, and a journal writes each page as three pieces; gathered, thousands
// of writes become a few. Nothing can see the difference: what was gathered goes to the
// file before any read, sync, size query or change, lock release, file control or close
// of that file, in the order it was written.

namespace corvanthel::vault_store {

// The layer's name for sqlite3_open_v2; registered (not as the default) on first use.
const char* gatheringFilesName();

}  // namespace corvanthel::vault_store

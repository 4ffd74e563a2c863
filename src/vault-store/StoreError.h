#pragma once
// The one error type of the vault store: database, row decoding, file and key-slot
// failures, each with the text a caller can show.

#include <string>

namespace corvanthel::vault_store {

enum class StoreErrorKind {
  notSqlcipher,         // the SQLite library in use has no encryption
  openFailed,           // the database file could not be opened or created
  notADatabase,         // wrong key, or the file is damaged or not a vault database
  databaseMissing,      // "keyslot.json" exists but "vault.db" does not
  recordNotFound,       // an update matched no row
  uniqueViolation,      // a primary key or unique constraint clash
  foreignKeyViolation,  // a reference to a row that does not exist
  constraintViolation,  // any other constraint (NOT NULL, CHECK)
  rowDecoding,          // a stored row that does not read as its record
  jsonEncoding,         // a value that cannot be written as JSON
  jsonDecoding,         // stored text that is not JSON of the expected shape
  migrationFailed,      // a schema migration failed and was rolled back
  accessRefused,        // a write inside a read access, or an access from the queue itself
  databaseFailure,      // any other failure of the database engine
  fileSystem,           // a file or folder operation failed
  keyslotUnreadable,    // "keyslot.json" is not a key-slot document
};

struct StoreError {
  StoreErrorKind kind;
  std::string detail;  // what failed, for example the engine's text or the column name

  std::string message() const;
};

}  // namespace corvanthel::vault_store

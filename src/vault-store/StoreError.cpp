/*
 * Turns a StoreError into one sentence to show: a fixed summary chosen by kind, then the detail in
 * brackets when there is one, then a full stop.
 */
#include "vault-store/StoreError.h"

namespace corvanthel::vault_store {
namespace {

// Without a default case, a compiler that checks enum switches can point out a new kind that has
// no text. The summaries carry no full stop, because message adds it after the detail.
const char* summary(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::notSqlcipher:
      return "The database library in use is not SQLCipher; the vault cannot be opened";
    case StoreErrorKind::openFailed:
      return "The vault database could not be opened";
    case StoreErrorKind::notADatabase:
      // A wrong key and damaged content look alike to the database engine, so the text names both.
      return "The vault database could not be read: the key does not match or the file is damaged";
    case StoreErrorKind::databaseMissing:
      return "The vault database is missing";
    case StoreErrorKind::recordNotFound:
      return "The record to update does not exist";
    case StoreErrorKind::uniqueViolation:
      return "A record with the same key already exists";
    case StoreErrorKind::foreignKeyViolation:
      return "The record refers to a record that does not exist";
    case StoreErrorKind::constraintViolation:
      return "The record breaks a rule of the vault database";
    case StoreErrorKind::rowDecoding:
      return "A stored record could not be read";
    case StoreErrorKind::jsonEncoding:
      return "The value could not be written as JSON";
    case StoreErrorKind::jsonDecoding:
      return "The stored value could not be read";
    case StoreErrorKind::migrationFailed:
      return "The vault database could not be brought up to date";
    case StoreErrorKind::accessRefused:
      return "The database access was refused";
    case StoreErrorKind::databaseFailure:
      return "The vault database reported an error";
    case StoreErrorKind::fileSystem:
      return "A vault file could not be written or read";
    case StoreErrorKind::keyslotUnreadable:
      return "The key-slot file could not be read";
  }
  // Reached only by a value outside the listed kinds, such as one made by a cast.
  return "The vault store failed";
}

}  // namespace

// A databaseMissing error with the detail /v/vault.db reads: The vault database is missing
// (/v/vault.db).
std::string StoreError::message() const {
  std::string text = summary(kind);
  if (!detail.empty()) text += " (" + detail + ")";
  return text + ".";
}

}  // namespace corvanthel::vault_store

/*
 * Sorts connection kinds by what they can do, and words the two errors that fromJson can return.
 * The groups overlap: ssh counts as both a terminal and a file kind.
 */
#include "vault-core/Enums.h"

namespace corvanthel::vault_core {

bool isTerminalKind(ConnType t) {
  return t == ConnType::ssh || t == ConnType::telnet || t == ConnType::localshell;
}

bool isFileKind(ConnType t) {
  return t == ConnType::ssh || t == ConnType::ftp || t == ConnType::ftps || t == ConnType::s3 ||
         t == ConnType::gdrive;
}

bool isAvailableKind(ConnType t) { return t != ConnType::gdrive; }

std::string message(EnumDecodeError error) {
  switch (error) {
    case EnumDecodeError::dataCorruption:
      return "The stored value is not one of the known texts.";
    case EnumDecodeError::typeMismatch:
      return "The stored value is not a text.";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

}  // namespace corvanthel::vault_core

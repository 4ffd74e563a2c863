#pragma once
// Applies schema migrations in order, each once. Every migration and the record of its
// identifier commit in one transaction; foreign keys are not enforced while it runs and
// the whole database is checked for violations before it commits.

#include "vault-store/DatabaseQueue.h"

#include <string>
#include <vector>

namespace corvanthel::vault_store {

struct Migration {
  std::string identifier;
  std::vector<std::string> statements;
};

class Migrator {
 public:
  explicit Migrator(std::vector<Migration> migrations) : migrations_(std::move(migrations)) {}

  // Applies, in order, every migration not yet recorded; stops at the first failure,
  // which leaves the migrations committed before it in place.
  Status migrate(DatabaseQueue& queue) const;

  // The name of the table that records applied identifiers.
  static constexpr const char* bookkeepingTable = "schema_migrations";

 private:
  Status apply(Connection& c, const Migration& migration) const;

  std::vector<Migration> migrations_;
};

}  // namespace corvanthel::vault_store

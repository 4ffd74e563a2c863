/*
 * Brings a database up to date by running the migrations whose identifiers are not yet in the
 * bookkeeping table. The work happens outside a queue transaction because apply opens its own for
 * each migration and must switch foreign keys off before that. Within it the order is statements,
 * foreign key check, identifier, commit, so an identifier is stored only together with its
 * changes.
 */
#include "vault-store/Migrator.h"

#include <set>

namespace corvanthel::vault_store {
namespace {

// The table name is spelled out here and in the two statements below, and has to match
// bookkeepingTable.
const std::string createBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

base::Result<std::set<std::string>, StoreError> appliedIdentifiers(Connection& c) {
  auto statement = c.prepare("SELECT identifier FROM schema_migrations");
  if (!statement) return base::fail(statement.error());
  std::set<std::string> applied;
  for (;;) {
    auto row = (*statement)->step();
    if (!row) return base::fail(row.error());
    if (!*row) return applied;
    applied.emplace((*statement)->text(0));
  }
}

Status checkForeignKeys(Connection& c) {
  auto statement = c.prepare("PRAGMA foreign_key_check");
  if (!statement) return base::fail(statement.error());
  auto row = (*statement)->step();
  if (!row) return base::fail(row.error());
  if (*row) {
    return base::fail(StoreError{StoreErrorKind::foreignKeyViolation,
                                 "table " + std::string((*statement)->text(0))});
  }
  return base::Done{};
}

Status record(Connection& c, const std::string& identifier) {
  auto statement = c.prepare("INSERT INTO schema_migrations (identifier) VALUES (?)");
  if (!statement) return base::fail(statement.error());
  if (auto bound = (*statement)->bindText(1, identifier); !bound) return bound;
  return (*statement)->run();
}

Status migrationError(const std::string& identifier, const StoreError& cause) {
  return base::fail(StoreError{StoreErrorKind::migrationFailed,
                               "migration " + identifier + ": " + cause.message()});
}

}  // namespace

Status Migrator::migrate(DatabaseQueue& queue) const {
  return queue.withoutTransaction([&](Connection& c) -> Status {
    if (auto made = c.execute(createBookkeeping); !made) return made;
    auto applied = appliedIdentifiers(c);
    if (!applied) return base::fail(applied.error());
    for (const Migration& migration : migrations_) {
      // The set is read once and not extended in this loop, so identifiers must be unique in the
      // list: a repeated new one would run again and fail, at the latest, on the primary key in
      // record.
      if (applied->count(migration.identifier) != 0) continue;
      if (auto done = apply(c, migration); !done) return done;
    }
    return base::Done{};
  });
}

Status Migrator::apply(Connection& c, const Migration& migration) const {
  // The switch has no effect inside a transaction, so it brackets it.
  if (auto off = c.execute("PRAGMA foreign_keys = OFF"); !off) return off;
  Status outcome = [&]() -> Status {
    // IMMEDIATE takes the write lock at the start, so a busy database fails here and not halfway
    // through the statements.
    if (auto begun = c.execute("BEGIN IMMEDIATE"); !begun) return begun;
    for (const std::string& sql : migration.statements) {
      if (auto ran = c.execute(sql); !ran) return ran;
    }
    if (auto checked = checkForeignKeys(c); !checked) return checked;
    if (auto recorded = record(c, migration.identifier); !recorded) return recorded;
    return c.execute("COMMIT");
  }();
  // Has to come before the switch below, which does nothing while a failed transaction is still
  // open. The result is ignored because after a failed BEGIN there is nothing to roll back.
  if (!outcome) (void)c.execute("ROLLBACK");
  auto on = c.execute("PRAGMA foreign_keys = ON");
  // The migration's error takes precedence; a failure to switch foreign keys back on is returned
  // only when the migration has already committed.
  if (!outcome) return migrationError(migration.identifier, outcome.error());
  return on;
}

}  // namespace corvanthel::vault_store

/*
 * Lists the schema steps that take an empty database to the current tables; VaultDatabase::open
 * hands the list to the Migrator. The steps after the first only add tables, indexes and columns,
 * so rows already stored are kept. Each added column is nullable or has a default, because SQLite
 * refuses to add a NOT NULL column without one.
 */
#include "vault-store/VaultSchema.h"

namespace corvanthel::vault_store {
namespace {

// Deleting a vault removes its hosts, and with them their forwarding rules, while deleting a key,
// an identity or a jump host only clears the reference to it. SQLite carries out these actions
// only on a connection that has foreign keys enabled.
Migration v1() {
  return {"v1",
          {R"(CREATE TABLE vault (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT 'purple',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           R"(CREATE TABLE "key" (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  private_pem TEXT NOT NULL,
  public_line TEXT NOT NULL,
  passphrase TEXT,
  passphrase_policy TEXT NOT NULL DEFAULT 'stored',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           R"(CREATE TABLE identity (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  username TEXT NOT NULL,
  auth_method TEXT NOT NULL,
  key_id TEXT REFERENCES "key"(id) ON DELETE SET NULL,
  password TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           R"(CREATE TABLE host (
  id TEXT PRIMARY KEY,
  vault_id TEXT NOT NULL REFERENCES vault(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  conn_type TEXT NOT NULL DEFAULT 'ssh',
  address TEXT NOT NULL DEFAULT '',
  port INTEGER NOT NULL DEFAULT 22,
  identity_id TEXT REFERENCES identity(id) ON DELETE SET NULL,
  jump_host_id TEXT REFERENCES host(id) ON DELETE SET NULL,
  tags TEXT NOT NULL DEFAULT '[]',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           "CREATE INDEX idx_host_vault ON host(vault_id);",
           R"(CREATE TABLE forwarding_rule (
  id TEXT PRIMARY KEY,
  host_id TEXT NOT NULL REFERENCES host(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  bind_addr TEXT NOT NULL DEFAULT '127.0.0.1',
  bind_port INTEGER NOT NULL,
  dest_addr TEXT,
  dest_port INTEGER,
  enabled INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           "CREATE INDEX idx_fwd_host ON forwarding_rule(host_id);",
           R"(CREATE TABLE known_host (
  id TEXT PRIMARY KEY,
  hostname TEXT NOT NULL,
  port INTEGER NOT NULL,
  key_type TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  public_key TEXT NOT NULL,
  first_seen TEXT NOT NULL,
  UNIQUE(hostname, port, key_type)
))",
           R"(CREATE TABLE app_setting (
  "key" TEXT PRIMARY KEY,
  value TEXT NOT NULL
))",
           R"(CREATE TABLE tombstone (
  entity TEXT NOT NULL,
  id TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (entity, id)
))",
           R"(CREATE TABLE meta (
  "key" TEXT PRIMARY KEY,
  value TEXT NOT NULL
))"}};
}

Migration v2() { return {"v2", {R"(ALTER TABLE "key" ADD COLUMN certificate TEXT)"}}; }

Migration v3() {
  // The group table is created before the host column that refers to it. That column has no
  // default, so hosts already stored start without a group.
  return {"v3",
          {R"(CREATE TABLE host_group (
  id TEXT PRIMARY KEY,
  vault_id TEXT NOT NULL REFERENCES vault(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES host_group(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
           "CREATE INDEX idx_group_vault ON host_group(vault_id);",
           "CREATE INDEX idx_group_parent ON host_group(parent_id);",
           "ALTER TABLE host ADD COLUMN group_id TEXT REFERENCES host_group(id) ON DELETE SET NULL"}};
}

Migration v4() {
  // The default fills the rows already present, which lets HostRecord read the column as required
  // text.
  return {"v4", {"ALTER TABLE host ADD COLUMN initial_commands TEXT NOT NULL DEFAULT ''"}};
}

Migration v5() {
  // Existing hosts get '{}' as their config, while existing identities get null in both new
  // columns.
  return {"v5",
          {"ALTER TABLE host ADD COLUMN config TEXT NOT NULL DEFAULT '{}'",
           "ALTER TABLE identity ADD COLUMN secret TEXT",
           "ALTER TABLE identity ADD COLUMN token_meta TEXT"}};
}

}  // namespace

// Order matters: v3 alters the host table that v1 creates. The CREATE statements have no IF NOT
// EXISTS and fail on a second run, so a later schema change belongs in a new step at the end.
std::vector<Migration> vaultMigrations() { return {v1(), v2(), v3(), v4(), v5()}; }

}  // namespace corvanthel::vault_store

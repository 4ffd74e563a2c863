#pragma once
// Open vaults in temporary folders for the sheet tests, a few rows to put in them, and
// answers for the sheets' file panels.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel/settings/FileChooser.h"
#include "corvanthel/shell/ThemeManager.h"
#include "base/Uuid.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/VaultAccount.h"
#include "vault-store/VaultDatabase.h"

namespace sheettest {

inline constexpr std::int64_t kTestMemKiB = 8;  // the smallest Argon2id memory: fast tests
inline constexpr int kWaitMs = 20000;

// A vault of its own in a temporary folder.
struct TestVault {
  TestVault() {
    auto created = corvanthel::vault_store::VaultAccount::create("vault password", dir.path() / "vault",
                                                    kTestMemKiB, false);
    EXPECT_TRUE(created) << created.error().message();
    db = *created;
  }
  testsupport::TempDir dir;
  std::shared_ptr<corvanthel::vault_store::VaultDatabase> db;
};

// A vault record and a host in it; the host's label names it.
inline corvanthel::vault_store::VaultRecord addVault(corvanthel::vault_store::VaultDatabase& db, const std::string& name) {
  corvanthel::vault_store::VaultRecord vault{corvanthel::base::newUuidText(), name, corvanthel::vault_core::VaultColor::teal, 0, "", ""};
  auto stored = db.repository<corvanthel::vault_store::VaultRecord>().insert(vault);
  EXPECT_TRUE(stored);
  return *stored;
}

inline corvanthel::vault_store::HostRecord addHost(corvanthel::vault_store::VaultDatabase& db, const std::string& vaultId,
                                      const std::string& label, const std::string& address,
                                      std::int64_t port) {
  corvanthel::vault_store::HostRecord host{};
  host.id = corvanthel::base::newUuidText();
  host.vaultId = vaultId;
  host.label = label;
  host.connType = corvanthel::vault_core::ConnType::ssh;
  host.address = address;
  host.port = port;
  host.config = "{}";
  auto stored = db.repository<corvanthel::vault_store::HostRecord>().insert(host);
  EXPECT_TRUE(stored) << (stored ? "" : stored.error().message());
  return *stored;
}

inline std::vector<std::string> hostLabels(corvanthel::vault_store::VaultDatabase& db) {
  const auto hosts = db.repository<corvanthel::vault_store::HostRecord>().all();
  EXPECT_TRUE(hosts);
  std::vector<std::string> labels;
  for (const auto& host : *hosts) {
    labels.push_back(host.label);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

// A file panel that answers with the given path at once.
inline corvanthel::settings::FileChooser answering(const std::filesystem::path& path) {
  return [path](QWidget*, const QString&, std::function<void(const QString&)> chosen) {
    chosen(QString::fromStdString(path.string()));
  };
}

// The preferences and theme a sheet draws with.
struct Appearance {
  testsupport::TempDir dir;
  corvanthel::platform::Preferences prefs{QString::fromStdString((dir.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme{prefs};
};

}  // namespace sheettest

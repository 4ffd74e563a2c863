#pragma once
// What the pane-operation tests over real servers share: a pane attached to a fresh
// folder of a provider on its test server, the console lines and name questions of its
// operations, and the local path of a server path where the server's files are on this
// machine (the local disk, sshd, vsftpd and pure-ftpd), so links can be made there.

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel/file-ops/PaneOperations.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/tests/PaneTestSupport.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/PeerProviders.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_ops::testing {

using Line = std::pair<QString, LogLevel>;

inline std::string testTag() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string tag = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : tag)
    if (c == '/') c = '-';
  return tag;
}

// The server's files on this machine, or none (S3).
inline std::optional<std::string> localPath(const file_transfer::testing::PeerProvider& peer,
                                            const std::string& path) {
  if (peer.kind == "local" || peer.kind == "sftp") return path;
  if (peer.kind == "vsftpd" || peer.kind == "pureftpd") {
    // The server shows its account's home under its own path, or as its top.
    const std::string home = testsupport::peerValue(peer.kind, "home");
    return path.rfind(home, 0) == 0 ? path : home + path;
  }
  return std::nullopt;
}

inline bool attachPane(file_pane::PaneModel& pane, std::shared_ptr<file_transfer::FileProvider> provider,
                       const std::string& path) {
  bool done = false;
  pane.attach(std::move(provider), path, [&] { done = true; });
  return file_pane::testing::waitUntil([&] { return done; }) && pane.path() == path;
}

inline bool reloadPane(file_pane::PaneModel& pane) {
  bool done = false;
  pane.reload([&] { done = true; });
  return file_pane::testing::waitUntil([&] { return done; });
}

// One pane over a peer and the operations on it.
struct OpsBench {
  explicit OpsBench(const std::string& kind)
      : peer(file_transfer::testing::connectPeer(kind, testTag())),
        pane(std::make_unique<file_pane::PaneModel>(QStringLiteral("left"),
                                                    file_pane::PaneServices{})) {
    PaneOpsHooks hooks;
    hooks.log = [this](const QString& text, LogLevel level) { lines.emplace_back(text, level); };
    hooks.focusPane = [this] { ++focused; };
    ops = std::make_unique<PaneOperations>(*pane, std::move(hooks));
    QObject::connect(ops.get(), &PaneOperations::nameConflict,
                     [this](const NameConflict& c) { conflicts.push_back(c); });
    QObject::connect(ops.get(), &PaneOperations::finished, [this] { ++finished; });
  }

  bool ready() { return peer.provider && attachPane(*pane, peer.provider, peer.base); }

  std::string at(const std::string& name) const { return file_transfer::joinPath(peer.base, name); }

  // Runs one operation to its end.
  template <class Start>
  bool run(Start start) {
    const int before = finished;
    start();
    return file_pane::testing::waitUntil([&] { return finished > before && ops->running() == 0; },
                                         std::chrono::seconds(60));
  }

  void write(const std::string& name, const std::string& text) {
    auto status = peer.provider->writeText(at(name), text);
    ASSERT_TRUE(status.ok()) << status.error().description();
  }
  std::optional<std::string> read(const std::string& name) const {
    auto text = peer.provider->readText(at(name));
    if (!text) return std::nullopt;
    return *text;
  }
  bool exists(const std::string& name) const {
    auto there = peer.provider->exists(at(name));
    return there && *there;
  }
  std::optional<file_transfer::FileEntry> listed(const std::string& name) const {
    for (const auto& entry : pane->entries())
      if (entry.name == name) return entry;
    return std::nullopt;
  }

  file_transfer::testing::PeerProvider peer;
  std::unique_ptr<file_pane::PaneModel> pane;
  std::unique_ptr<PaneOperations> ops;
  std::vector<Line> lines;
  std::vector<NameConflict> conflicts;
  int finished = 0;
  int focused = 0;
};

}  // namespace corvanthel::file_ops::testing

/*
 * Checks the texts and item lists that the main window's status line, toolbar and transfer menu
 * are built from. Plain functions are called with plain values, so no fixture or window is needed.
 * The three flags given to toolbarItems act separately: the first enables the new-host item, the
 * second adds the fingerprint item, and the third switches that item's help text.
 */
#include <gtest/gtest.h>

#include "corvanthel/main-window/StatusTexts.h"

namespace {

using namespace corvanthel::main_window;

TEST(StatusTexts, TerminalCountsAndTunnels) {
  EXPECT_EQ(terminalStatusText(true, "web"), "Connected · web");
  EXPECT_EQ(terminalStatusText(false, "web"), "Disconnected · web");
  // The nouns here stay plural for a count of 1, while tunnelText below does switch between
  // singular and plural.
  EXPECT_EQ(countsStatusText(1, 1), "1 hosts · 1 keys");
  EXPECT_EQ(countsStatusText(0, 12), "0 hosts · 12 keys");
  // No tunnels gives no text at all rather than "0 tunnels".
  EXPECT_EQ(tunnelText(0), std::nullopt);
  EXPECT_EQ(tunnelText(1), "1 tunnel");
  EXPECT_EQ(tunnelText(2), "2 tunnels");
}

TEST(StatusTexts, AutoLock) {
  struct Case {
    std::optional<int> seconds;
    const char* text;
  };
  // An unset time reads as off, but 0 is still a countdown. From 60 seconds on, whole minutes are
  // shown, rounded down: 119 gives 1m, not 2m.
  const Case cases[] = {{std::nullopt, "Auto-lock off"}, {0, "Auto-lock in 0s"},
                        {59, "Auto-lock in 59s"},        {60, "Auto-lock in 1m"},
                        {119, "Auto-lock in 1m"},        {900, "Auto-lock in 15m"}};
  for (const Case& c : cases) EXPECT_EQ(autoLockText(c.seconds), c.text) << c.text;
}

std::vector<ToolbarAction> actions(const std::vector<ToolbarItem>& items) {
  std::vector<ToolbarAction> out;
  for (const auto& item : items) out.push_back(item.action);
  return out;
}

TEST(ToolbarItems, FingerprintItemOnlyWhereAFingerCanBeChecked) {
  const auto five = toolbarItems({true, false, false});
  EXPECT_EQ(actions(five),
            (std::vector<ToolbarAction>{ToolbarAction::openLocalTerminal,
                                        ToolbarAction::openLocalFileTab, ToolbarAction::newHost,
                                        ToolbarAction::transferMenu, ToolbarAction::lock}));
  // The fingerprint item takes index 4, the place lock has in the five-item list.
  const auto six = toolbarItems({true, true, false});
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six[4].action, ToolbarAction::security);
  EXPECT_EQ(six[4].help, "Enable fingerprint");
  EXPECT_EQ(toolbarItems({true, true, true})[4].help, "Fingerprint (enabled)");
}

TEST(ToolbarItems, TextsShortcutsAndNewHostEnabling) {
  const auto items = toolbarItems({false, false, false});
  EXPECT_EQ(items[0].help, "New local terminal (Ctrl+Shift+T)");
  EXPECT_EQ(items[0].shortcut, QKeySequence("Ctrl+Shift+T"));
  EXPECT_EQ(items[1].help, "New SFTP tab (local)");
  EXPECT_EQ(items[2].help, "New host (Ctrl+Shift+N)");
  EXPECT_FALSE(items[2].enabled) << "no vault yet";
  EXPECT_TRUE(toolbarItems({true, false, false})[2].enabled);
  EXPECT_EQ(items[3].help, "Export / import / backups");
  EXPECT_EQ(items[4].help, "Lock (Ctrl+Shift+L)");
  EXPECT_EQ(items[4].shortcut, QKeySequence("Ctrl+Shift+L"));
  const auto menu = transferMenuItems();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].title, "Export Vault…");
  EXPECT_EQ(menu[1].title, "Import Vault…");
  EXPECT_EQ(menu[2].title, "Show Backups in file manager");
}

}  // namespace

// The key text field as it is placed in a sheet: it takes the keyboard focus once, with
// the caret before the first character, and never takes it back later. The private-key
// area of the key form: empty, its field and placeholder show and a key can be pasted
// there; holding text, it is hidden until Show; its header offers Choose File…, Copy…
// (only with text) and Show, nothing else.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/key-manager/KeyTextArea.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::key_manager {
namespace {

TEST(KeyTextArea, TakesTheFocusOnceWhenFirstShownWithTheCaretAtTheStart) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* other = new QLineEdit;
  column->addWidget(other);
  auto* area = new KeyTextArea(QStringLiteral("Key"), QString(), 80, false);
  column->addWidget(area);
  area->setText(QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA\nsecond line"));
  area->editor()->moveCursor(QTextCursor::End);
  other->setFocus();
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == area->editor(); }, 5000));
  EXPECT_EQ(area->editor()->textCursor().position(), 0);

  // Shown again later, it leaves the focus where the user put it.
  other->setFocus();
  area->hide();
  area->show();
  QTest::qWait(50);
  EXPECT_EQ(window.focusWidget(), other);
}

TEST(KeyTextArea, TheKeyFormsPrivateKeyAreaShowsItsFieldEmptyAndHidesAKeyUntilShow) {
  testsupport::TempDir dir;
  platform::Preferences prefs(QString::fromStdString((dir.path() / "prefs.conf").string()));
  shell::ThemeManager theme(prefs);
  vaulttest::OpenVault vault;
  KeyFormSheet sheet(new KeyFormModel(vault.db, std::nullopt, "", ""), theme);
  sheet.show();
  KeyTextArea* area = sheet.privateKeyArea();
  // Left to right, as the header shows them.
  auto shownLinks = [&] {
    QApplication::processEvents();
    std::vector<QPushButton*> links;
    for (auto* link : area->findChildren<QPushButton*>())
      if (link->isVisibleTo(&sheet)) links.push_back(link);
    std::sort(links.begin(), links.end(), [&](QPushButton* l, QPushButton* r) {
      return l->mapTo(&sheet, QPoint()).x() < r->mapTo(&sheet, QPoint()).x();
    });
    QStringList texts;
    for (auto* link : links) texts << link->text();
    return texts.join(", ").toStdString();
  };
  EXPECT_TRUE(area->editor()->isVisibleTo(&sheet)) << "nothing to hide yet";
  EXPECT_FALSE(area->maskLine()->isVisibleTo(&sheet));
  EXPECT_EQ(shownLinks(), "Choose File\u2026");

  const QString key = QStringLiteral(
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
      "-----END OPENSSH PRIVATE KEY-----\n");
  QGuiApplication::clipboard()->setText(key);
  area->editor()->setFocus();
  area->editor()->paste();
  EXPECT_EQ(sheet.model().input().pem, key.toStdString()) << "pasted into the field";
  EXPECT_FALSE(area->editor()->isVisibleTo(&sheet)) << "a key shows only when asked";
  EXPECT_TRUE(area->maskLine()->isVisibleTo(&sheet));
  EXPECT_TRUE(area->maskLine()->text().contains("Private key hidden (3 lines)"));
  EXPECT_EQ(shownLinks(), "Choose File\u2026, Copy\u2026, Show");
  area->revealButton()->click();
  EXPECT_TRUE(area->editor()->isVisibleTo(&sheet));
  EXPECT_EQ(area->revealButton()->text(), "Hide");
}

}  // namespace
}  // namespace corvanthel::key_manager

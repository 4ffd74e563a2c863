// Under Xvfb, with no window manager: every sheet opened over the application's window at
// its default size fits it without scrolling (the host editor's rows still scroll); at
// 1024x640 and at the smallest window it lies inside that window with its buttons in full
// view, its rows scrolling where they do not fit - also when rows appear in a sheet already open,
// when a sheet opens over a sheet, and when the window is made smaller under it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/forwarding/ForwardingRuleEditor.h"
#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-editor/HostEditorModel.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/settings/ExportSheet.h"
#include "corvanthel/settings/FingerprintSheet.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/settings/VaultEditorSheet.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/terminal/ConnectSheet.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/widgets/SheetFrame.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::host_editor::HostEditorDialog;
using corvanthel::host_editor::HostEditorModel;

std::string text(const QRect& r) {
  std::ostringstream out;
  out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
  return out.str();
}

QPushButton* buttonNamed(const QDialog& sheet, const QString& name) {
  for (QPushButton* button : sheet.findChildren<QPushButton*>())
    if (button->text() == name) return button;
  return nullptr;
}

QScrollArea* rowsOf(const QDialog& sheet) {
  return sheet.findChild<corvanthel::widgets::SheetFrame*>()->scroller();
}

class SheetFitTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    ASSERT_EQ(create(), std::nullopt);
    fillVault();
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_);
    window_->move(0, 0);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_EQ(window_->size(), kDefault);
  }

  static constexpr QSize kDefault{corvanthel::app::RootWindow::kDefaultWidth,
                                  corvanthel::app::RootWindow::kDefaultHeight};
  static constexpr QSize kShort{1024, 640};
  static constexpr QSize kSmallest{corvanthel::app::RootWindow::kMinimumWidth,
                                   corvanthel::app::RootWindow::kMinimumHeight};

  // An SSH host with everything its sheet can show: four rules, a jump host to pick, a
  // saved login to reuse.
  void fillVault() {
    auto& db = *model_->database();
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Production";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    host_ = vaulttest::hostRecord("H1", "V1");
    host_.label = "web-1";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host_));
    auto jump = vaulttest::hostRecord("J1", "V1");
    jump.label = "bastion";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(jump));
    for (const char* id : {"R1", "R2", "R3", "R4"})
      ASSERT_TRUE(db.repository<corvanthel::vault_store::ForwardingRuleRecord>().insert(
          vaulttest::ruleRecord(id, "H1")));
    ASSERT_TRUE(
        db.repository<corvanthel::vault_store::IdentityRecord>().insert(vaulttest::identityRecord("I1")));
  }

  // Where the main window puts its sheets: on the widget inside the root window.
  QWidget* over() const { return window_->centralWidget(); }

  void resizeWindow(QSize size) {
    window_->resize(size);
    settle();
    ASSERT_EQ(window_->size(), size);
  }

  // Lets posted layout passes and moves run until the sheet holds still.
  void settle(const QWidget* sheet = nullptr) {
    QRect last;
    for (int pass = 0; pass < 20; ++pass) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      const QRect now = sheet ? sheet->frameGeometry() : window_->geometry();
      if (pass > 0 && now == last) return;
      last = now;
    }
  }

  std::unique_ptr<QDialog> hostEditor(std::optional<corvanthel::vault_store::HostRecord> existing) {
    auto& db = *model_->database();
    corvanthel::host_editor::EditorInputs in;
    in.vaults = *db.repository<corvanthel::vault_store::VaultRecord>().all();
    in.hosts = *db.repository<corvanthel::vault_store::HostRecord>().all();
    in.identities = *db.repository<corvanthel::vault_store::IdentityRecord>().all();
    in.existing = std::move(existing);
    hostModel_ = std::make_unique<HostEditorModel>(
        model_->database(), std::move(in), [](const corvanthel::host_editor::HostTestInput&) {
          return corvanthel::host_editor::HostTestResult{
              corvanthel::host_editor::HostTestResult::Kind::failure, "refused"};
        });
    QSignalSpy loaded(hostModel_.get(), &HostEditorModel::listsLoaded);
    auto sheet = std::make_unique<HostEditorDialog>(*hostModel_, theme_, over());
    EXPECT_TRUE(loaded.wait(10000));
    return sheet;
  }

  // The rule sheet for a new rule of that kind on the host.
  std::unique_ptr<QDialog> ruleEditor(ForwardingType type) {
    auto rule = vaulttest::ruleRecord("R9", host_.id);
    rule.type = type;
    auto* editor = new corvanthel::forwarding::ForwardingRuleEditor(
        rule, host_.id, {host_},
        [](const corvanthel::vault_store::ForwardingRuleRecord&,
           const corvanthel::forwarding::RuleSaveDone& done) { done(std::nullopt); });
    return std::make_unique<corvanthel::forwarding::ForwardingRuleEditorDialog>(editor, theme_,
                                                                                over());
  }

  // Opens the sheet and checks that its frame lies inside the window and that each of the
  // named buttons shows whole, inside both.
  void expectFits(QDialog& sheet, const std::vector<QString>& buttons, const std::string& what) {
    if (!sheet.isVisible()) sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet)) << what;
    settle(&sheet);
    const QRect window = window_->geometry();
    EXPECT_TRUE(window.contains(sheet.frameGeometry()))
        << what << ": the sheet (" << text(sheet.frameGeometry()) << ") leaves the window ("
        << text(window) << ")";
    for (const QString& name : buttons) {
      const QPushButton* button = buttonNamed(sheet, name);
      ASSERT_NE(button, nullptr) << what << ": no button " << name.toStdString();
      EXPECT_TRUE(button->isVisible()) << what << ": " << name.toStdString();
      EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
          << what << ": " << name.toStdString() << " is cut off";
      const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(sheet.frameGeometry().contains(onScreen) && window.contains(onScreen))
          << what << ": " << name.toStdString() << " at " << text(onScreen);
    }
  }

  corvanthel::vault_store::HostRecord host_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  std::unique_ptr<HostEditorModel> hostModel_;
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(SheetFitTest, EverySheetFitsItsWindowWithItsButtonsInView) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> open;
    std::vector<QString> buttons;
  };
  const Case cases[] = {
      {"host editor", [&] { return hostEditor(host_); }, {"Cancel", "Save"}},
      {"new host", [&] { return hostEditor(std::nullopt); }, {"Cancel", "Add host"}},
      {"rule editor", [&] { return ruleEditor(ForwardingType::local); }, {"Cancel", "Save"}},
      {"dynamic rule editor",
       [&] { return ruleEditor(ForwardingType::dynamic); },
       {"Cancel", "Save"}},
      {"remote rule editor",
       [&] { return ruleEditor(ForwardingType::remote); },
       {"Cancel", "Save"}},
      {"export",
       [&] {
         return std::make_unique<corvanthel::settings::ExportSheet>(
             model_->database(), theme_, corvanthel::settings::ExportSheetModel::Options{}, over());
       },
       {"Cancel", "Export…"}},
      {"import",
       [&] {
         return std::make_unique<corvanthel::settings::ImportSheet>(model_->database(), theme_,
                                                                    over());
       },
       {"Cancel", "Preview merge"}},
      {"vault editor",
       [&] {
         return std::make_unique<corvanthel::settings::VaultEditorSheet>(
             model_->database(), std::nullopt, theme_, over());
       },
       {"Cancel", "Create"}},
      {"fingerprint",
       [&] {
         return std::make_unique<corvanthel::settings::FingerprintSheet>(*model_, theme_, over());
       },
       {"Cancel", "Enable"}},
      {"connect",
       [&] {
         return std::make_unique<corvanthel::terminal::ConnectSheet>(
             host_, [](const std::string&, const std::string&) {}, theme_, over());
       },
       {"Cancel", "Connect"}},
      {"changed key",
       [&] {
         corvanthel::terminal::HostKeyRequest request{
             QUuid::createUuid(), "web1.example.test", 22, "ssh-ed25519",
             "SHA256:Qm9vbXNkYXkgYm9vbXNkYXkgYm9vbXNkYXkgYm9vbXNkYXk",
             "SHA256:T2xkIGtleSBvbGQga2V5IG9sZCBrZXkgb2xkIGtleSBvbGQ"};
         return std::make_unique<corvanthel::terminal::TrustSheet>(request, hostKeys_, theme_,
                                                                   over());
       },
       {"Disconnect", "Replace key"}},
  };
  for (const QSize size : {kDefault, kShort, kSmallest}) {
    resizeWindow(size);
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + " over " + text(QRect({}, size));
      auto sheet = c.open();
      expectFits(*sheet, c.buttons, what);
      // At the default size nothing of a sheet hides behind a scroll bar - but the host
      // editor's, whose rows are still taller than that window.
      const bool hostSheet =
          std::string(c.name) == "host editor" || std::string(c.name) == "new host";
      if (size == kDefault && !hostSheet) {
        if (auto* frame = sheet->findChild<corvanthel::widgets::SheetFrame*>()) {
          EXPECT_EQ(frame->scroller()->verticalScrollBar()->maximum(), 0) << what << " scrolls";
        }
      }
      sheet->reject();
    }
  }
}

TEST_F(SheetFitTest, ATallSheetScrollsItsRowsAndAShortOneDoesNot) {
  resizeWindow(kShort);
  auto sheet = hostEditor(host_);
  // The test button stays in view with Cancel and Save while the rows scroll.
  expectFits(*sheet, {"Test Connection", "Cancel", "Save"}, "host editor");
  QScrollArea* rows = rowsOf(*sheet);
  ASSERT_GT(rows->verticalScrollBar()->maximum(), 0)
      << "the host sheet fits; the test shows nothing";
  QPushButton* test = buttonNamed(*sheet, "Test Connection");
  ASSERT_NE(test, nullptr);
  EXPECT_FALSE(rows->isAncestorOf(test)) << "the test row does not scroll away";
  EXPECT_EQ(test->visibleRegion().boundingRect(), test->rect());
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
  settle(sheet.get());
  EXPECT_EQ(test->visibleRegion().boundingRect(), test->rect());
  // The last scrolled row, "Run after login", is reached by scrolling and shows whole then.
  auto* commands = sheet->findChild<QPlainTextEdit*>();
  ASSERT_NE(commands, nullptr);
  EXPECT_EQ(commands->visibleRegion().boundingRect(), commands->rect());
  // The rows take every point the window leaves them; a frame that capped them lower
  // would scroll a sheet that has room.
  EXPECT_GE(sheet->frameGeometry().height(),
            window_->height() - 2 * corvanthel::widgets::SheetFrame::kWindowGap - 2);

  // The wheel over a picker the user is not working in scrolls the rows and leaves the
  // picker's choice alone.
  rows->verticalScrollBar()->setValue(0);
  QComboBox* kind = static_cast<HostEditorDialog*>(sheet.get())->typePicker();
  ASSERT_FALSE(kind->hasFocus());
  const QPointF at(kind->width() / 2.0, kind->height() / 2.0);
  QWheelEvent down(at, kind->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(kind, &down);
  EXPECT_EQ(kind->currentText(), "SSH");
  EXPECT_EQ(hostModel_->state().connType, ConnType::ssh);
  EXPECT_GT(rows->verticalScrollBar()->value(), 0);
  sheet->reject();

  auto connect = std::make_unique<corvanthel::terminal::ConnectSheet>(
      host_, [](const std::string&, const std::string&) {}, theme_, over());
  expectFits(*connect, {"Cancel", "Connect"}, "connect");
  EXPECT_EQ(rowsOf(*connect)->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(rowsOf(*connect)->verticalScrollBar()->isVisible());
}

TEST_F(SheetFitTest, RowsAppearingInAnOpenSheetKeepItInside) {
  resizeWindow(kShort);
  auto sheet = hostEditor(std::nullopt);
  auto* editor = static_cast<HostEditorDialog*>(sheet.get());
  auto pick = [&](const QString& kind) {
    QComboBox* picker = editor->typePicker();
    const int index = picker->findText(kind);
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
  };
  pick("Local shell");
  expectFits(*sheet, {"Cancel", "Add host"}, "local shell");
  const int shortHeight = sheet->height();
  pick("SSH");
  expectFits(*sheet, {"Cancel", "Add host"}, "local shell, then SSH");
  EXPECT_GT(sheet->height(), shortHeight);

  // A rule sheet over the host sheet fits the window under both.
  editor->addRuleButton()->click();
  QDialog* rule = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    rule = sheet->findChild<corvanthel::forwarding::ForwardingRuleEditorDialog*>();
    return rule != nullptr && rule->isVisible();
  }));
  expectFits(*rule, {"Cancel", "Save"}, "rule sheet over the host sheet");
  rule->reject();
}

TEST_F(SheetFitTest, AWindowMadeSmallerUnderAnOpenSheetKeepsItInside) {
  auto sheet = hostEditor(host_);
  expectFits(*sheet, {"Cancel", "Save"}, "host editor over the default window");
  const int tall = sheet->height();
  resizeWindow(kShort);
  expectFits(*sheet, {"Cancel", "Save"}, "the window made 1024x640");
  EXPECT_LT(sheet->height(), tall);
  // Moved away from the screen's corner, the window takes its sheet along.
  window_->move(120, 100);
  settle(window_.get());
  expectFits(*sheet, {"Cancel", "Save"}, "the window moved");
  resizeWindow(kDefault);
  expectFits(*sheet, {"Cancel", "Save"}, "the window made its default size again");
  EXPECT_EQ(sheet->height(), tall);
}

}  // namespace

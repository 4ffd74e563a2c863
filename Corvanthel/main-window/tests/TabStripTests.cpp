// The strip's model over real terminal tabs (local shells) and a fake file-manager kind.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>

#include "Corvanthel/main-window/MainWindowModel.h"
#include "Corvanthel/main-window/TabStrip.h"
#include "Corvanthel/terminal/SessionsModel.h"
#include "Corvanthel/terminal/tests/TabTestSupport.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using corvanthel::main_window::MainWindowModel;
using corvanthel::main_window::TabStrip;
using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

// File-manager tabs as their screen would register them: a label each, an optional
// name the user gave, transfers still to do.
struct FakeFileTabs {
  // An unset customName makes title and nameForRename fall back to label; pending and remote are
  // handed out unchanged by the pendingTransfers and canReconnect hooks.
  struct Tab {
    QString label;
    std::optional<QString> customName;
    int pending = 0;
    bool remote = false;
  };
  // The open hook returns this list, so an id missing here counts as a closed tab even while tabs
  // still holds its entry.
  std::vector<QUuid> order;
  std::map<QUuid, Tab> tabs;
  std::vector<std::string> events;

  QUuid add(const QString& label, int pending = 0, bool remote = false) {
    const QUuid id = QUuid::createUuid();
    order.push_back(id);
    tabs[id] = {label, std::nullopt, pending, remote};
    return id;
  }
  // The lambdas capture this, so they may run only while the fake is alive. They look tabs up with
  // operator[], which inserts a blank Tab for an unknown id instead of failing.
  corvanthel::main_window::FileTabHooks hooks() {
    corvanthel::main_window::FileTabHooks h;
    h.open = [this] { return order; };
    h.title = [this](const QUuid& id) { return tabs[id].customName.value_or(tabs[id].label); };
    h.nameForRename = [this](const QUuid& id) {
      return std::optional(tabs[id].customName.value_or(tabs[id].label));
    };
    h.setCustomName = [this](const QUuid& id, std::optional<QString> name) {
      tabs[id].customName = std::move(name);
    };
    h.pendingTransfers = [this](const QUuid& id) { return tabs[id].pending; };
    h.close = [this](const QUuid& id) {
      events.push_back("close " + tabs[id].label.toStdString());
      std::erase(order, id);
    };
    h.canReconnect = [this](const QUuid& id) { return tabs[id].remote; };
    h.reconnect = [this](const QUuid& id) {
      events.push_back("reconnect " + tabs[id].label.toStdString());
    };
    h.openLocal = [this] { events.push_back("open local"); };
    return h;
  }
};

class TabStripTest : public ::testing::Test {
 protected:
  TabStripTest() {
    MainWindowModel::Dependencies deps;
    deps.database = vault_.db;
    deps.sessions = &sessions_;
    model_ = std::make_unique<MainWindowModel>(std::move(deps));
  }
  // The model holds a raw pointer to sessions_, so it goes first. The loop ends only because close
  // takes the front tab out of the list before returning.
  ~TabStripTest() override {
    model_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
  }

  // Each call makes a fresh id, so tabs with equal titles stay distinct. The returned reference is
  // good only until that tab is closed.
  corvanthel::terminal::TerminalTab& openLocal(const QString& title) {
    return sessions_.open(title, corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  }
  TabStrip& strip() { return model_->strip(); }

  vaulttest::OpenVault vault_;
  corvanthel::terminal::testing::Services services_;
  // Built from services_, which therefore has to stay declared above it.
  corvanthel::terminal::SessionsModel sessions_{services_.services()};
  std::unique_ptr<MainWindowModel> model_;
};

TEST_F(TabStripTest, ATerminalRenameIsTrimmedAndABlankOrUnchangedNameKeepsTheTitle) {
  auto& tab = openLocal(QStringLiteral("web-01"));
  const StripRef ref = StripRef::terminal(tab.id());
  struct Case {
    const char* typed;
    const char* title;
  };
  // The rows run in order against one tab, so an expected title can come from an earlier row:
  // three spaces trim to nothing and leave the "api gateway" set by the first row, until the last
  // row makes it "db".
  const Case cases[] = {
      {"  api gateway\t", "api gateway"},
      {"api gateway", "api gateway"},  // unchanged
      {"   ", "api gateway"},
      {"", "api gateway"},
      {"\t db \t", "db"},
  };
  for (const Case& c : cases) {
    strip().beginRename(ref);
    ASSERT_EQ(strip().editingTabID(), tab.id());
    EXPECT_EQ(strip().editText(), tab.title()) << "the field starts with the title";
    strip().commitRename(QString::fromUtf8(c.typed));
    EXPECT_FALSE(strip().editingTabID()) << c.typed;
    EXPECT_EQ(tab.title(), QString::fromUtf8(c.title)) << "typed '" << c.typed << "'";
  }
  // After the table the title is "db", so a cancel that applied anything or restored an older name
  // would show here.
  strip().beginRename(ref);
  strip().cancelRename();
  EXPECT_EQ(tab.title(), "db") << "Escape changes nothing";
}

TEST_F(TabStripTest, OnlyOneTabIsRenamedAtATimeAndAPinnedOneWidensForTheField) {
  auto& a = openLocal(QStringLiteral("alpha"));
  auto& b = openLocal(QStringLiteral("beta"));
  const StripRef ra = StripRef::terminal(a.id()), rb = StripRef::terminal(b.id());
  strip().togglePin(ra);
  EXPECT_TRUE(strip().chips()[0].compact);

  strip().beginRename(ra);
  auto chips = strip().chips();
  EXPECT_EQ(chips[0].ref, ra) << "it keeps its place in the pinned zone";
  EXPECT_FALSE(chips[0].compact);
  EXPECT_TRUE(chips[0].renaming);
  EXPECT_EQ(chips[0].renameText, "alpha");

  strip().beginRename(rb);  // the first field goes without applying
  chips = strip().chips();
  EXPECT_TRUE(chips[0].compact);
  EXPECT_FALSE(chips[0].renaming);
  EXPECT_TRUE(chips[1].renaming);
  // commitRename takes no ref and applies to the tab being edited, now beta, so alpha has to keep
  // its title.
  strip().commitRename(QStringLiteral("gamma"));
  EXPECT_EQ(a.title(), "alpha");
  EXPECT_EQ(b.title(), "gamma");

  // The commit above ended the edit, so an empty editingTabID here means that beginRename started
  // none for this ref.
  strip().beginRename(StripRef::manager(ContentPane::keys()));
  EXPECT_FALSE(strip().editingTabID()) << "a manager pane has no name of its own";
  strip().beginRename(StripRef::terminal(QUuid::createUuid()));
  EXPECT_FALSE(strip().editingTabID()) << "a tab that is gone";

  // The renamed tab closes: the rename ends with it.
  strip().beginRename(rb);
  sessions_.close(b.id());
  EXPECT_FALSE(strip().editingTabID());
}

// A terminal's rename hands the keyboard back to the terminals when they show; a file
// tab's never does.
TEST_F(TabStripTest, EndingATerminalRenameRefocusesTheTerminalsOnlyWhenTheyShow) {
  auto& tab = openLocal(QStringLiteral("web"));
  FakeFileTabs files;
  const QUuid file = files.add(QStringLiteral("Local ↔ Local"));
  strip().setFileTabs(files.hooks());
  // The spy adds up over the whole test and is not cleared, so each expected count includes the
  // earlier ones: 1 after the cancel, 2 after the commit, then still 2 for the renames that must
  // not emit.
  QSignalSpy focus(&strip(), &TabStrip::terminalFocusWanted);
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().cancelRename();
  EXPECT_EQ(focus.count(), 1);
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().commitRename(QStringLiteral("web2"));
  EXPECT_EQ(focus.count(), 2);

  model_->openManager(ContentPane::keys());
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().commitRename(QStringLiteral("web3"));
  EXPECT_EQ(focus.count(), 2) << "a manager pane shows";

  // The terminals show again here, so a count that stays at 2 is down to the tab being a file tab
  // and not to a hidden pane.
  model_->setPane(ContentPane::sessions());
  strip().beginRename(StripRef::sftp(file));
  strip().cancelRename();
  strip().beginRename(StripRef::sftp(file));
  strip().commitRename(QStringLiteral("x"));
  EXPECT_EQ(focus.count(), 2);
}

TEST_F(TabStripTest, AFileTabsBlankNameGivesBackItsLabelAndANameIsTrimmed) {
  FakeFileTabs files;
  const QUuid id = files.add(QStringLiteral("web-01 ↔ Local"));
  strip().setFileTabs(files.hooks());
  const StripRef ref = StripRef::sftp(id);
  ASSERT_EQ(strip().ordered(), std::vector<StripRef>{ref});
  EXPECT_EQ(strip().chips()[0].title, "web-01 ↔ Local");
  EXPECT_EQ(strip().chips()[0].icon, "arrow.up.arrow.down");

  strip().beginRename(ref);
  EXPECT_EQ(strip().editText(), "web-01 ↔ Local");
  strip().commitRename(QStringLiteral("  deploy  "));
  EXPECT_EQ(files.tabs[id].customName, QStringLiteral("deploy"));
  EXPECT_EQ(strip().chips()[0].title, "deploy");
  strip().beginRename(ref);
  EXPECT_EQ(strip().editText(), "deploy");
  // The blank name reaches the hook as nullopt, not as an empty string, which is what lets
  // value_or give the label back.
  strip().commitRename(QStringLiteral(" \t "));
  EXPECT_EQ(files.tabs[id].customName, std::nullopt);
  EXPECT_EQ(strip().chips()[0].title, "web-01 ↔ Local");
  strip().beginRename(ref);
  strip().cancelRename();
  EXPECT_EQ(files.tabs[id].customName, std::nullopt);
}

// A pinned chip whose tab has just gone shows its kind's fallback until the next sync.
TEST_F(TabStripTest, APinnedChipOfAVanishedTabShowsAFallbackTitle) {
  FakeFileTabs files;
  const QUuid id = files.add(QStringLiteral("l"));
  strip().setFileTabs(files.hooks());
  // The chip is pinned while its tab is still open; the pin is what keeps it in chips() once the
  // tab has left the list.
  strip().togglePin(StripRef::sftp(id));
  files.order.clear();  // gone, not yet synchronised
  ASSERT_EQ(strip().chips().size(), 1u);
  // The fake's title hook would still answer "l", since tabs keeps the entry; the expected "SFTP"
  // shows that the strip goes by the open list.
  EXPECT_EQ(strip().chips()[0].title, "SFTP");
  strip().sync();
  EXPECT_TRUE(strip().chips().empty());
}

}  // namespace

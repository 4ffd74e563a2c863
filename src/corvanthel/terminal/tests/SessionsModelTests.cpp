/*
 * Checks how the list of terminal tabs is kept: where a new or duplicated tab lands, which tab is
 * active after opening and closing, and when the model announces a change. Tabs are opened on
 * telnet sources that point at a closed local port, so no server is needed. The tests call the
 * model directly and look at the result at once, without turning the event loop. This matters for
 * closing, where the tab leaves the list immediately but its object lives a little longer.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"

namespace {

using namespace corvanthel::terminal;
using corvanthel::terminal::testing::Services;

// Tabs whose connection fails at once and quietly: the list logic is what is tested.
class SessionsModelTest : public ::testing::Test {
 protected:
  TerminalSource nowhere() { return TelnetSource{"127.0.0.1", port_}; }
  // Chooses the id itself and hands it to the model, so a test can name the tab later without
  // looking it up.
  QUuid openTab(const QString& title, std::optional<int> after = std::nullopt) {
    const QUuid id = QUuid::createUuid();
    model_.open(title, nowhere(), after, std::nullopt, id);
    return id;
  }
  std::vector<QString> titles() const {
    std::vector<QString> out;
    for (const auto& t : model_.tabs()) out.push_back(t->title());
    return out;
  }

  Services services_;
  int port_ = corvanthel::terminal::testing::closedPort();
  // Must stay behind services_, from which it is built and which has to outlive it.
  SessionsModel model_{services_.services()};
};

// An index that names no tab means the end: with three tabs, 3 and -1 give the same order as no
// index. Index 0 puts the new tab at position 1. Each case gets a fresh model, so the tabs of one
// case do not shift the next.
TEST_F(SessionsModelTest, OpenPlacesTheTabBehindTheGivenIndexOrAtTheEndAndActivatesIt) {
  struct Case {
    const char* name;
    std::optional<int> after;
    std::vector<QString> expected;
  } cases[] = {
      {"absent", std::nullopt, {"a", "b", "c", "new"}},
      {"first", 0, {"a", "new", "b", "c"}},
      {"middle", 1, {"a", "b", "new", "c"}},
      {"last", 2, {"a", "b", "c", "new"}},
      {"beyond the end", 3, {"a", "b", "c", "new"}},
      {"negative", -1, {"a", "b", "c", "new"}},
  };
  for (const auto& c : cases) {
    SessionsModel model(services_.services());
    for (const char* t : {"a", "b", "c"})
      model.open(t, nowhere(), std::nullopt, std::nullopt, QUuid::createUuid());
    const QUuid id = QUuid::createUuid();
    TerminalTab& tab = model.open("new", nowhere(), c.after, std::string("host-1"), id);
    std::vector<QString> got;
    for (const auto& t : model.tabs()) got.push_back(t->title());
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(model.activeTabID(), id) << c.name;
    EXPECT_EQ(tab.id(), id);
    EXPECT_EQ(tab.resumeHostId(), "host-1");
  }
}

TEST_F(SessionsModelTest, ClosingTheActiveTabActivatesTheLastRemainingOne) {
  const QUuid a = openTab("a");
  const QUuid b = openTab("b");
  const QUuid c = openTab("c");
  // Opening activates, so c is active at this point and b has to be chosen before its closing can
  // test the handover.
  model_.setActiveTabID(b);
  model_.close(b);
  EXPECT_EQ(titles(), (std::vector<QString>{"a", "c"}));
  EXPECT_EQ(model_.activeTabID(), c);

  model_.close(a);  // not the active one
  EXPECT_EQ(model_.activeTabID(), c);

  QSignalSpy changed(&model_, &SessionsModel::tabsChanged);
  model_.close(QUuid::createUuid());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(model_.tabs().size(), 1u);

  model_.close(c);
  EXPECT_TRUE(model_.tabs().empty());
  EXPECT_FALSE(model_.activeTabID());
}

// The flag is read inside the tabRemoved handler, so it shows the state at the moment of the
// signal. The plain pointer is still good there because a closed tab is not deleted until the
// event loop turns.
TEST_F(SessionsModelTest, ClosingATabClosesItsConnectionFirst) {
  const QUuid a = openTab("a");
  TerminalTab* tab = model_.tab(a);
  QSignalSpy removed(&model_, &SessionsModel::tabRemoved);
  bool closedBeforeRemoval = false;
  QObject::connect(&model_, &SessionsModel::tabRemoved,
                   [&] { closedBeforeRemoval = tab->userClosed(); });
  model_.close(a);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_TRUE(closedBeforeRemoval);
}

// A closed tab goes on the next turn of the event loop; a model that goes before that
// takes it along, while the services its destructor uses still exist.
TEST_F(SessionsModelTest, AClosedTabGoesWithTheModelAtTheLatest) {
  QPointer<TerminalTab> closed;
  {
    SessionsModel model(services_.services());
    const QUuid id = QUuid::createUuid();
    closed = &model.open("a", nowhere(), std::nullopt, std::nullopt, id);
    model.close(id);
    EXPECT_FALSE(closed.isNull()) << "still there until the event loop turns";
  }
  // No event loop ran inside the block, so only the model's destructor can have deleted the tab
  // and cleared this pointer.
  EXPECT_TRUE(closed.isNull());
}

// The cases share one tab and build on each other: the first two leave the title "old", the third
// makes it "web". A no-break space counts as a blank.
TEST_F(SessionsModelTest, RenameTrimsHorizontalBlanksAndIgnoresAnEmptyResult) {
  const QUuid a = openTab("old");
  QSignalSpy changed(&model_, &SessionsModel::tabsChanged);
  struct Case {
    QString typed;
    QString expected;
  } cases[] = {
      {" \t ", "old"},
      {"", "old"},
      {QString::fromUtf8("  web\u00a0"), "web"},
      {"\nline\n", "\nline\n"},  // line breaks are not blanks here
  };
  for (const auto& c : cases) {
    model_.rename(a, c.typed);
    EXPECT_EQ(model_.tab(a)->title(), c.expected) << c.typed.toStdString();
  }
  // Only the two renames that left some text are announced; the two empty results and, below, an
  // unknown id are silent.
  EXPECT_EQ(changed.count(), 2);
  model_.rename(QUuid::createUuid(), "x");
  EXPECT_EQ(changed.count(), 2);
}

// The copy takes the title as renamed and the same source, but gets an id of its own and becomes
// the active tab. The original is at index 1, so the copy is found at index 2.
TEST_F(SessionsModelTest, DuplicateOpensAnIndependentCopyRightBehindTheOriginal) {
  openTab("a");
  const QUuid b = openTab("b");
  openTab("c");
  model_.rename(b, "renamed");
  model_.duplicate(b);
  EXPECT_EQ(titles(), (std::vector<QString>{"a", "renamed", "renamed", "c"}));
  const TerminalTab& copy = *model_.tabs()[2];
  EXPECT_NE(copy.id(), b);
  EXPECT_EQ(model_.activeTabID(), copy.id());
  EXPECT_EQ(std::get<TelnetSource>(copy.source()).port, port_);
  model_.duplicate(QUuid::createUuid());
  EXPECT_EQ(model_.tabs().size(), 4u);
}

}  // namespace

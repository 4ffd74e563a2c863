/*
 * Pins down the short text form of tab strip references in both directions and the rules for
 * comparing them. Each expected text is built from one fixed id, so a reference can be written,
 * read back and compared literally. The same form is then expected for whichever pane is in front,
 * where the sessions pane takes the id of the active terminal. The last test puts references in a
 * set to show that kind and payload both take part in equality.
 */
#include <gtest/gtest.h>

#include "corvanthel/tabs/ContentPane.h"

namespace {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

// kUpper below is the same id in capitals. The two must change together, because expected texts
// use kUpper while references are built from kId.
const QUuid kId = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
const QString kUpper = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

TEST(StripRefText, EveryReferenceWritesItsKindAndUpperCaseId) {
  struct Case {
    const char* name;
    StripRef ref;
    // nullopt means the reference has no text form, as for a manager wrapped around the sessions
    // pane or a pane that carries an id.
    std::optional<QString> text;
  };
  const Case cases[] = {
      {"terminal", StripRef::terminal(kId), "t:" + kUpper},
      {"sftp", StripRef::sftp(kId), "s:" + kUpper},
      {"editor", StripRef::editor(kId), "e:" + kUpper},
      {"keys", StripRef::manager(ContentPane::keys()), QStringLiteral("m:keys")},
      {"known hosts", StripRef::manager(ContentPane::knownHosts()), QStringLiteral("m:knownHosts")},
      {"forwarding", StripRef::manager(ContentPane::forwarding()), QStringLiteral("m:forwarding")},
      {"manager around sessions", StripRef::manager(ContentPane::sessions()), std::nullopt},
      {"manager around an sftp pane", StripRef::manager(ContentPane::sftp(kId)), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvanthel::tabs::stripRefText(c.ref), c.text) << c.name;
    // Only a written text can be read back; dereferencing an empty optional would be undefined.
    if (c.text) {
      EXPECT_EQ(corvanthel::tabs::parseStripRef(*c.text), c.ref) << c.name << " round trip";
    }
  }
}

TEST(ParseStripRef, AcceptsOnlyTheWrittenForms) {
  struct Case {
    QString text;
    std::optional<StripRef> ref;
  };
  // Reading accepts either letter case for the id, while the kind letter and the manager name must
  // match exactly.
  const QString lower = kUpper.toLower();
  const Case cases[] = {
      {"t:" + lower, StripRef::terminal(kId)},
      {":t:" + kUpper, StripRef::terminal(kId)},  // empty pieces are dropped
      {"m:keys", StripRef::manager(ContentPane::keys())},
      {"T:" + kUpper, std::nullopt},
      {"x:" + kUpper, std::nullopt},
      {"m:sessions", std::nullopt},
      {"m:Keys", std::nullopt},
      {kUpper, std::nullopt},
      {"t:", std::nullopt},
      {"t:not-a-uuid", std::nullopt},
      {"t::" + kUpper, std::nullopt},
      {"s:" + kUpper + ":more", std::nullopt},
      {"t:{" + kUpper + "}", std::nullopt},
      {"t:" + kUpper.left(35), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(corvanthel::tabs::parseStripRef(c.text), c.ref) << c.text.toStdString();
  // Reading a lower-case id and writing it again yields capitals, so equal references end up with
  // equal texts.
  EXPECT_EQ(corvanthel::tabs::stripRefText(*corvanthel::tabs::parseStripRef("t:" + lower)),
            "t:" + kUpper);
}

TEST(ActivePaneText, SessionsPaneNeedsAnActiveTerminal) {
  EXPECT_EQ(corvanthel::tabs::activePaneText(ContentPane::sessions(), std::nullopt), std::nullopt);
  EXPECT_EQ(corvanthel::tabs::activePaneText(ContentPane::sessions(), kId), "t:" + kUpper);
  EXPECT_EQ(corvanthel::tabs::activePaneText(ContentPane::sftp(kId), std::nullopt), "s:" + kUpper);
  // The pane and the active terminal share an id here, so the letter e proves that the answer
  // comes from the pane.
  EXPECT_EQ(corvanthel::tabs::activePaneText(ContentPane::editor(kId), kId), "e:" + kUpper);
  EXPECT_EQ(corvanthel::tabs::activePaneText(ContentPane::forwarding(), kId), "m:forwarding");
}

TEST(StripRefSet, KindAndPayloadBothCount) {
  const auto set = corvanthel::tabs::makeStripRefSet(
      {StripRef::terminal(kId), StripRef::sftp(kId), StripRef::terminal(kId),
       StripRef::manager(ContentPane::keys()), StripRef::manager(ContentPane::knownHosts())});
  // Five references go in and the repeated terminal collapses, leaving four: the sftp tab stays
  // apart despite the same id, and the two managers differ by pane.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(set.count(StripRef::sftp(kId)));
  EXPECT_FALSE(set.count(StripRef::editor(kId)));
  EXPECT_NE(StripRef::terminal(kId), StripRef::sftp(kId));
}

}  // namespace

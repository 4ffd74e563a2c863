// The face a pane without a working connection shows, and the two cards drawn in a pane
// column: connecting with the pulsing network symbol and a small busy indicator (no bar),
// failed with the warning symbol, each at its own size and in the caption font.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/PulsingNetworkIcon.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "file-transfer/LocalFileProvider.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

// Works through a table of state combinations: a connecting label beats a failed message, either
// of them beats an attached provider, and the chooser is expected in the row where all three are
// absent.
TEST(PaneFace, ConnectingWinsOverFailedAndFailedOverTheChooser) {
  struct Case {
    // Streamed into the expectation, because one loop runs every row and the values alone would
    // not tell which row failed.
    const char* name;
    std::optional<QString> connecting;
    std::optional<QString> failed;
    bool provider;
    PaneFace expected;
  };
  const Case cases[] = {
      {"connecting and failed", QStringLiteral("a"), QStringLiteral("b"), false,
       PaneFace::connecting},
      {"connecting over a provider", QStringLiteral("a"), std::nullopt, true, PaneFace::connecting},
      {"failed", std::nullopt, QStringLiteral("b"), false, PaneFace::failed},
      {"failed over a provider", std::nullopt, QStringLiteral("b"), true, PaneFace::failed},
      {"no provider", std::nullopt, std::nullopt, false, PaneFace::chooser},
      {"attached", std::nullopt, std::nullopt, true, PaneFace::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paneFace(c.connecting, c.failed, c.provider), c.expected) << c.name;
  // The text ends in the single ellipsis character, not three dots, and the card test compares
  // against the same string.
  EXPECT_EQ(connectingText(QStringLiteral("build-server")), "Connecting to build-server…");
}

// Shows the column of the right pane in a real window, over a tab whose two panes have no
// services. Tests change state through pane() and read the result from the column's widgets. The
// member order matters: the theme is built from the preferences and the preferences from the
// folder's path, and destruction runs the other way round.
class PaneCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before the column is built, so the icon theme is already set when its widgets are
    // created.
    widgets::useBundledIconTheme();
    tab_ = std::make_unique<SFTPTab>(
        std::make_unique<file_pane::PaneModel>("left", file_pane::PaneServices{}),
        std::make_unique<file_pane::PaneModel>("right", file_pane::PaneServices{}),
        QUuid::createUuid());
    column_ = std::make_unique<PaneColumnView>(*tab_, Side::right, theme_);
    // Larger than both card sizes the tests expect, 220 by 140 and 240 by 160, so there is room
    // around a centred card.
    column_->resize(540, 420);
    column_->show();
    // A child widget reports isVisible() only when its ancestors are shown too, so the visibility
    // checks in the tests need the window up. A fatal failure here skips the test body, but
    // TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(column_.get()));
  }
  void TearDown() override {
    // The column was given the tab by reference, so it goes before the tab starts closing.
    column_.reset();
    // The spy exists before close() is called, so a signal sent from inside that call is counted
    // as well.
    QSignalSpy finished(tab_.get(), &SFTPTab::closeFinished);
    tab_->close();
    (void)QTest::qWaitFor([&] { return finished.count() == 1; }, 20000);
  }
  file_pane::PaneModel& pane() { return tab_->right(); }

  testsupport::TempDir dir_;
  // The preferences file lives in the test's temporary folder, so nothing is read from or written
  // to the user's own settings.
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  std::unique_ptr<SFTPTab> tab_;
  std::unique_ptr<PaneColumnView> column_;
};

TEST_F(PaneCardTest, ConnectingCardPulsesTheNetworkSymbolWithoutAProgressBar) {
  // No event loop runs between this and the checks below, so the column has to show the card
  // within the setter call itself.
  pane().setConnectingLabel(QStringLiteral("build-server"));
  QWidget* card = column_->card();
  ASSERT_TRUE(card->isVisible());
  EXPECT_EQ(card->size(), QSize(220, 140));
  // Both centres are rounded the same way. In a column 540 wide a card 220 wide starts at x = 160
  // and ends at 379, and (160 + 379) / 2 gives 269, as does (0 + 539) / 2 for the column.
  EXPECT_EQ(card->geometry().center(), column_->rect().center());
  EXPECT_EQ(column_->cardText()->text(), "Connecting to build-server…");
  EXPECT_EQ(column_->cardText()->font(), shell::styledFont(shell::TextStyle::caption));
  EXPECT_EQ(column_->cardText()->palette().color(QPalette::WindowText),
            theme_.palette().textMuted);

  auto* pulse = card->findChild<PulsingNetworkIcon*>();
  ASSERT_NE(pulse, nullptr);
  EXPECT_TRUE(pulse->isVisible());
  EXPECT_TRUE(pulse->isPulsing());
  // Fixing the phase makes the opacity independent of how long the animation has been running; at
  // phase 0 the icon is expected at 0.4.
  pulse->setPhase(0);
  EXPECT_DOUBLE_EQ(pulse->opacity(), 0.4);
  // Looks at visibility, not existence: a progress bar may live elsewhere in the column as long as
  // it is not showing.
  for (QProgressBar* bar : column_->findChildren<QProgressBar*>())
    EXPECT_FALSE(bar->isVisible()) << "the card shows no progress bar";
  EXPECT_FALSE(column_->retryButton()->isVisible());
  EXPECT_FALSE(column_->chooseButton()->isVisible());
  EXPECT_FALSE(column_->chooser()->isVisible());

  // Clearing the label hides the card. The icon pointer is read again afterwards, so the card must
  // keep its icon and stop it rather than delete it.
  pane().setConnectingLabel(std::nullopt);
  EXPECT_FALSE(pulse->isPulsing()) << "a hidden card stops pulsing";
}

TEST_F(PaneCardTest, FailedCardShowsTheWarningSymbolAndLeadsBackToTheChooser) {
  pane().setFailedMessage(QStringLiteral("Couldn't connect to build-server."));
  QWidget* card = column_->card();
  ASSERT_TRUE(card->isVisible());
  EXPECT_EQ(card->size(), QSize(240, 160));
  // Looked up by object name, so renaming the label in the card breaks this test at the null check
  // below.
  auto* warning = card->findChild<QLabel*>(QStringLiteral("cardWarning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isVisible());
  ASSERT_FALSE(warning->pixmap().isNull());
  const QImage symbol = warning->pixmap().toImage();
  bool danger = false;
  // Searches for one fully opaque pixel of exactly the danger colour and stops at the first.
  // Blended edge pixels do not count. Alpha is tested on its own because QColor::rgb() reports an
  // opaque value whatever the colour's real alpha is.
  for (int y = 0; y < symbol.height() && !danger; ++y)
    for (int x = 0; x < symbol.width() && !danger; ++x)
      danger = symbol.pixelColor(x, y).alpha() == 255 &&
               symbol.pixelColor(x, y).rgb() == theme_.palette().dangerText.rgb();
  EXPECT_TRUE(danger) << "the symbol is drawn in the danger colour";
  // Passes both for a card that has no pulsing icon and for one that keeps a hidden icon from the
  // connecting state.
  auto* pulse = card->findChild<PulsingNetworkIcon*>();
  EXPECT_TRUE(!pulse || !pulse->isVisible());

  EXPECT_EQ(column_->cardText()->text(), "Couldn't connect to build-server.");
  EXPECT_EQ(column_->cardText()->font(), shell::styledFont(shell::TextStyle::caption));
  // Derived from the caption font, so only the weight may differ from the text above the button.
  QFont semibold = shell::styledFont(shell::TextStyle::caption);
  semibold.setWeight(QFont::DemiBold);
  EXPECT_EQ(column_->chooseButton()->font(), semibold);
  // This test sets no resume host id, which is what the button depends on; the next test sets one
  // and expects the button.
  EXPECT_FALSE(column_->retryButton()->isVisible()) << "no host to try again";
  ASSERT_TRUE(column_->chooseButton()->isVisible());
  // A real click tests the whole path: the button clears the message in the model, and that change
  // hides the card and brings the chooser back.
  QTest::mouseClick(column_->chooseButton(), Qt::LeftButton);
  EXPECT_FALSE(pane().failedMessage());
  EXPECT_FALSE(card->isVisible());
  EXPECT_TRUE(column_->chooser()->isVisible());
}

TEST_F(PaneCardTest, ALongReasonMakesTheFailedCardTallerNotCut) {
  // With a host to resume, the retry button shows too, so the long text has to share the card with
  // both buttons.
  pane().setResumeHostId("H1");
  pane().setFailedMessage(QStringLiteral(
      "The connection to a host with a rather long name, build-server-eu-west-2, was lost "
      "while the pane was listing a folder."));
  QWidget* card = column_->card();
  ASSERT_TRUE(card->isVisible());
  // The width stays at 240 and 160 becomes a minimum height, so longer text can only make the card
  // grow downwards.
  EXPECT_EQ(card->width(), 240);
  EXPECT_GE(card->height(), 160);
  EXPECT_TRUE(column_->retryButton()->isVisible());
  const QRect text = column_->cardText()->geometry();
  // heightForWidth() gives the height the wrapped text needs at the label's actual width; a
  // smaller label would cut off lines.
  EXPECT_GE(text.height(), column_->cardText()->heightForWidth(text.width()));
  // Maps the bottom edge of the lower button into card coordinates. A button 28 high placed at y =
  // 170, for example, ends at 198, so the card would have to be at least 198 high.
  EXPECT_LE(column_->chooseButton()->mapTo(card, QPoint(0, column_->chooseButton()->height())).y(),
            card->height());
}

}  // namespace
}  // namespace corvanthel::file_tab

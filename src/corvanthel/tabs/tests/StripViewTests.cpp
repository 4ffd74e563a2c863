#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest/QTest>
#include <numeric>
#include <optional>

#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using corvanthel::tabs::ChipSpan;
using corvanthel::tabs::fitChipWidths;

TEST(StripChipWidths, RoomyRowsKeepNaturalWidthsAndTightOnesCapTheWidestEvenly) {
  struct Case {
    const char* name;
    std::vector<ChipSpan> chips;
    int available;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"all fit", {{60, 40}, {120, 40}, {90, 40}}, 400, {60, 120, 90}},
      {"exactly fit", {{60, 40}, {120, 40}}, 180, {60, 120}},
      // 300 among three: the short chip keeps 60, the two long ones share 240.
      {"the widest give way first", {{60, 40}, {200, 40}, {150, 40}}, 300, {60, 120, 120}},
      {"equal chips shrink alike",
       {{100, 40}, {100, 40}, {100, 40}, {100, 40}},
       300,
       {75, 75, 75, 75}},
      {"no chip below its minimum", {{100, 70}, {100, 50}, {100, 70}}, 150, {70, 50, 70}},
      {"a chip narrower than the minimum stays as it is", {{30, 40}, {100, 40}}, 20, {30, 40}},
      {"no room at all", {{100, 40}, {100, 45}}, -5, {40, 45}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitChipWidths(c.chips, c.available), c.expected) << c.name;
  }
}

// The capped widths use the row: one more pixel for each capped chip would not fit.
TEST(StripChipWidths, CappedChipsTakeAllTheRoomThereIs) {
  const std::vector<ChipSpan> chips = {{50, 30}, {400, 30}, {90, 30}, {310, 30}, {75, 30}};
  for (int available = 250; available <= 900; available += 37) {
    const auto widths = fitChipWidths(chips, available);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    int capped = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) capped += widths[i] < chips[i].natural;
    EXPECT_LE(total, available) << available;
    EXPECT_GT(total + capped, available) << available;
  }
}

class StripViewTest : public ::testing::Test {
 protected:
  static corvanthel::tabs::StripChip chip(const QString& title, bool active = false) {
    corvanthel::tabs::StripChip chip;
    chip.ref = corvanthel::tabs::StripRef::terminal(QUuid::createUuid());
    chip.title = title;
    chip.isTerminal = true;
    chip.active = active;
    return chip;
  }

  static QLabel* titleOf(QWidget* chip) {
    for (auto* label : chip->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) return label;
    }
    return nullptr;
  }

  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
};

// A short title stays whole while a long one ends in "…" at a whole letter; the close
// glyph stays inside every chip, the tooltip keeps the whole title, and a wider row shows
// the long title again.
TEST_F(StripViewTest, TitlesThatDoNotFitAreElidedAndComeBackWithRoom) {
  const QString longTitle = QStringLiteral("production database eu-west replica");
  corvanthel::tabs::StripView strip(theme_);
  strip.setChips({chip("db"), chip(longTitle, true), chip(longTitle)});
  strip.resize(360, strip.sizeHint().height());
  strip.show();

  std::vector<QWidget*> chips;
  for (const auto& c : strip.chips()) chips.push_back(strip.chipWidget(c.ref));
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(titleOf(chips[0])->text().toStdString(), "db");
  EXPECT_EQ(chips[1]->width(), chips[2]->width()) << "the long chips share the room evenly";
  EXPECT_LE(chips[2]->geometry().right(), strip.width());
  for (QWidget* c : {chips[1], chips[2]}) {
    const QString shown = titleOf(c)->text();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(longTitle.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_GT(shown.size(), 2) << "more than a letter fits at this width";
    EXPECT_EQ(corvanthel::widgets::shownToolTipText(c->toolTip()), longTitle);
    auto* close = c->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(c->rect().contains(close->geometry())) << "the close glyph is not cut off";
  }

  strip.resize(strip.sizeHint().width(), strip.height());
  EXPECT_EQ(titleOf(chips[1])->text().toStdString(), longTitle.toStdString());
  EXPECT_EQ(titleOf(chips[2])->text().toStdString(), longTitle.toStdString());
}

// An editor's chip shows the editor's unsaved-changes dot, between its name and the close
// glyph, exactly while its text is unsaved; squeezed, the name gives way and the dot
// stays. Its tooltip is the name as written.
TEST_F(StripViewTest, AnUnsavedEditorsChipShowsTheDotAndASavedOneDoesNot) {
  using corvanthel::editor::UnsavedDot;
  const QString name = QStringLiteral("<b>deploy</b> notes for the eu-west replica.md");
  corvanthel::tabs::StripChip editor;
  editor.ref = corvanthel::tabs::StripRef::editor(QUuid::createUuid());
  editor.title = name;
  editor.icon = QStringLiteral("doc.text");
  editor.unsaved = true;
  editor.active = true;  // kept on the row however narrow it is
  corvanthel::tabs::StripView strip(theme_);
  strip.setChips({chip("web-01"), editor});
  strip.resize(strip.sizeHint().width(), strip.sizeHint().height());
  strip.show();

  QWidget* shown = strip.chipWidget(editor.ref);
  ASSERT_NE(shown, nullptr);
  auto* dot = shown->findChild<UnsavedDot*>();
  ASSERT_NE(dot, nullptr) << "unsaved: the dot";
  EXPECT_TRUE(dot->isVisible());
  EXPECT_EQ(dot->size(), QSize(UnsavedDot::kSize, UnsavedDot::kSize));
  EXPECT_EQ(dot->color(), theme_.palette().reconnecting);
  auto* close = shown->findChild<QToolButton*>();
  ASSERT_NE(close, nullptr);
  EXPECT_GT(dot->geometry().left(), titleOf(shown)->geometry().right()) << "after the name";
  EXPECT_LT(dot->geometry().right(), close->geometry().left()) << "before the close glyph";
  EXPECT_EQ(corvanthel::widgets::shownToolTipText(shown->toolTip()), name);
  EXPECT_EQ(strip.chipWidget(strip.chips()[0].ref)->findChild<UnsavedDot*>(), nullptr)
      << "a terminal has no such dot";

  strip.resize(240, strip.height());
  shown = strip.chipWidget(editor.ref);
  ASSERT_TRUE(strip.isChipShown(editor.ref));
  dot = shown->findChild<UnsavedDot*>();
  ASSERT_NE(dot, nullptr);
  EXPECT_TRUE(titleOf(shown)->text().endsWith(QStringLiteral("…")));
  EXPECT_TRUE(dot->isVisible());
  EXPECT_TRUE(shown->rect().contains(dot->geometry())) << "the dot is not cut off";

  editor.unsaved = false;
  strip.setChips({chip("web-01"), editor});
  EXPECT_EQ(strip.chipWidget(editor.ref)->findChild<UnsavedDot*>(), nullptr) << "saved: no dot";
}

// However many chips it holds, the row asks its column for no more than its margins.
// Chips that no longer fit at their least width leave the row for the overflow menu,
// which lists every tab; the active chip stays on the row wherever it is, and the menu
// reaches the ones that are not.
TEST_F(StripViewTest, ManyChipsOverflowIntoAMenuAndTheActiveOneStaysOnTheRow) {
  corvanthel::tabs::StripView strip(theme_);
  strip.setChips({chip("one")});
  const int one = strip.minimumSizeHint().width();
  std::vector<corvanthel::tabs::StripChip> many;
  for (int i = 0; i < 20; ++i) many.push_back(chip(QStringLiteral("bench %1").arg(i), i == 17));
  strip.setChips(many);
  EXPECT_EQ(strip.minimumSizeHint().width(), one);
  EXPECT_GT(strip.sizeHint().width(), 20 * strip.minimumSizeHint().width());

  strip.resize(300, strip.sizeHint().height());
  strip.show();
  ASSERT_TRUE(strip.overflowButton()->isVisible());
  EXPECT_TRUE(strip.isChipShown(many[17].ref)) << "the active chip";
  int shown = 0;
  for (const auto& c : strip.chips()) {
    if (!strip.isChipShown(c.ref)) continue;
    ++shown;
    QWidget* widget = strip.chipWidget(c.ref);
    EXPECT_TRUE(titleOf(widget)->text().startsWith(QStringLiteral("b")));
    EXPECT_LE(widget->geometry().right(), strip.overflowButton()->geometry().left())
        << "no chip under the overflow button";
  }
  EXPECT_GT(shown, 1);
  EXPECT_LT(shown, 20);

  QSignalSpy selected(&strip, &corvanthel::tabs::StripView::selectRequested);
  emit strip.overflowMenu()->aboutToShow();
  const auto items = strip.overflowMenu()->actions();
  ASSERT_EQ(items.size(), 20);
  EXPECT_TRUE(items[17]->font().bold()) << "the shown tab";
  EXPECT_FALSE(items[16]->font().bold());
  items[2]->trigger();
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).value<corvanthel::tabs::StripRef>(), many[2].ref);

  // The chip chosen there comes onto the row once it is the active one.
  for (auto& c : many) c.active = false;
  many[2].active = true;
  strip.setChips(many);
  EXPECT_TRUE(strip.isChipShown(many[2].ref));

  // With room again, every chip is on the row and the button goes.
  strip.resize(strip.sizeHint().width(), strip.height());
  EXPECT_FALSE(strip.overflowButton()->isVisible());
  for (const auto& c : strip.chips()) EXPECT_TRUE(strip.isChipShown(c.ref));
}

// The rename field takes the keyboard at once; Return hands over what was typed and
// Escape gives up. A double click asks for a rename on a full chip only.
TEST_F(StripViewTest, TheRenameFieldCommitsOnReturnAndCancelsOnEscape) {
  corvanthel::tabs::StripView strip(theme_);
  auto renamed = chip("web-01", true);
  renamed.renaming = true;
  renamed.renameText = QStringLiteral("web-01");
  auto pinned = chip("db");
  pinned.compact = true;
  strip.setChips({pinned, renamed});
  strip.resize(500, strip.sizeHint().height());
  strip.show();
  QApplication::setActiveWindow(&strip);
  auto* field = strip.chipWidget(renamed.ref)->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "web-01");
  EXPECT_EQ(field->width(), corvanthel::tabs::StripView::kRenameFieldWidth);
  EXPECT_TRUE(field->hasFocus());

  QSignalSpy committed(&strip, &corvanthel::tabs::StripView::renameCommitted);
  QSignalSpy cancelled(&strip, &corvanthel::tabs::StripView::renameCancelled);
  field->setText(QString());
  QTest::keyClicks(field, QStringLiteral("api"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(committed.count(), 1);
  EXPECT_EQ(committed.at(0).at(1).toString(), "api");
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(committed.count(), 1);

  auto plain = chip("plain");
  strip.setChips({pinned, plain});
  QSignalSpy renames(&strip, &corvanthel::tabs::StripView::renameRequested);
  QTest::mouseDClick(strip.chipWidget(pinned.ref), Qt::LeftButton);
  EXPECT_EQ(renames.count(), 0) << "a compact chip has no double-click action";
  QTest::mouseDClick(strip.chipWidget(plain.ref), Qt::LeftButton);
  ASSERT_EQ(renames.count(), 1);
  EXPECT_EQ(renames.at(0).at(0).value<corvanthel::tabs::StripRef>(), plain.ref);
}

// Return never throws work away: in the transfer question it keeps the tab, in the
// unsaved-text questions it presses nothing.
TEST_F(StripViewTest, ReturnInACloseQuestionNeverDiscardsWork) {
  struct Case {
    const char* what;
    corvanthel::tabs::CloseQuestionText text;
    std::optional<corvanthel::tabs::CloseAnswer> onReturn;
  };
  const Case cases[] = {
      {"transfers", corvanthel::tabs::transfersQuestion(2),
       corvanthel::tabs::CloseAnswer::keepOpen},
      {"editor", corvanthel::tabs::unsavedEditorQuestion(QStringLiteral("a")), std::nullopt},
      {"group", corvanthel::tabs::unsavedGroupQuestion({QStringLiteral("a")}), std::nullopt},
  };
  QWidget parent;
  parent.show();
  for (const Case& c : cases) {
    std::optional<corvanthel::tabs::CloseAnswer> answer;
    QPointer<QMessageBox> box = corvanthel::tabs::showCloseQuestion(
        &parent, c.text, [&](corvanthel::tabs::CloseAnswer a) { answer = a; });
    QApplication::setActiveWindow(box);
    QTest::keyClick(box.data(), Qt::Key_Return);
    EXPECT_EQ(answer, c.onReturn) << c.what;
    if (box) box->close();
  }
}

}  // namespace

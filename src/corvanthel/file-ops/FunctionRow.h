#pragma once
// The action bar under the two panes: seven chips (View, Edit, the transfer, Move, New
// Folder, Delete, Reset) with a symbol, a title and the text of the pane key that does
// the same. A chip only asks for its action; the column of the active pane runs it. What
// each chip says and whether it is enabled follow the active pane: its provider, the
// other pane's, the direction a transfer would go and whether more than one entry is
// selected. The key texts are hints only; the chips carry no shortcuts.

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <vector>

#include "corvanthel/file-pane/PaneAction.h"
#include "file-transfer/FileEntry.h"

namespace corvanthel::shell {
class ThemeManager;
}
namespace corvanthel::file_pane {
class PaneModel;
}

namespace corvanthel::file_ops {

struct ChipState {
  file_pane::PaneAction action = file_pane::PaneAction::view;
  QString title;
  QString symbol;  // the platform symbol name
  QString hint;
  bool enabled = false;
  QString toolTip() const { return title + QStringLiteral(" (") + hint + QStringLiteral(")"); }
  bool operator==(const ChipState&) const = default;
};

struct FunctionRowInputs {
  bool activeHasProvider = false;
  bool otherHasProvider = false;
  bool activeRemote = false;  // a provider that is not the local disk
  bool otherRemote = false;
  bool multipleSelected = false;  // more than one selected path; the cursor does not count
  file_transfer::ProviderCapabilities capabilities;
};

FunctionRowInputs functionRowInputs(const file_pane::PaneModel& active,
                                    const file_pane::PaneModel& other);
std::array<ChipState, 7> functionChips(const FunctionRowInputs& inputs);

// How the chips are drawn in the room each has: one scale for the whole row, so every
// chip shows the same text size, never below 60 %. When the hints do not fit even at that
// scale they are left out (the tooltip still names the key) before any title is cut.
struct ChipFit {
  double scale = 1;
  bool hints = true;
  bool operator==(const ChipFit&) const = default;
};
// The natural width of one chip's content: symbol and title, and its hint after them.
struct ChipContent {
  int withoutHint = 0;
  int hint = 0;
};
inline constexpr double kSmallestChipScale = 0.6;
ChipFit fitChips(const std::vector<ChipContent>& chips, int room);

// One chip: symbol, title and, when the row has room for them, the key hint on a rounded
// background, at the row's scale; a title that does not fit even then is cut.
class FunctionChip : public QAbstractButton {
  Q_OBJECT

 public:
  FunctionChip(shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setState(const ChipState& state);
  const ChipState& state() const { return state_; }
  void setFit(const ChipFit& fit);
  const ChipFit& fit() const { return fit_; }
  ChipContent content() const;
  // The width the content may take inside the chip's padding.
  int room() const;
  // Whether the title is drawn whole at the chip's current size and fit.
  bool titleFits() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  shell::ThemeManager& theme_;
  ChipState state_;
  ChipFit fit_;
};

class FunctionRowView : public QWidget {
  Q_OBJECT

 public:
  FunctionRowView(file_pane::PaneModel& left, file_pane::PaneModel& right,
                  shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setLeftActive(bool leftActive);
  FunctionChip* chip(int index) const { return chips_[index]; }
  FunctionChip* chip(file_pane::PaneAction action) const;
  ChipFit fit() const { return fit_; }

 signals:
  void actionRequested(corvanthel::file_pane::PaneAction action);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void refit();
  void watch(file_pane::PaneModel& pane);
  void applyTheme();

  file_pane::PaneModel& left_;
  file_pane::PaneModel& right_;
  shell::ThemeManager& theme_;
  bool leftActive_ = true;
  std::array<FunctionChip*, 7> chips_{};
  ChipFit fit_;
};

}  // namespace corvanthel::file_ops

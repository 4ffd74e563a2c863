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

// One chip: symbol, title and hint on a rounded background, scaled down to 60 % before
// the title is cut when the chip is narrow.
class FunctionChip : public QAbstractButton {
  Q_OBJECT

 public:
  FunctionChip(shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setState(const ChipState& state);
  const ChipState& state() const { return state_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  shell::ThemeManager& theme_;
  ChipState state_;
};

class FunctionRowView : public QWidget {
  Q_OBJECT

 public:
  FunctionRowView(file_pane::PaneModel& left, file_pane::PaneModel& right,
                  shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setLeftActive(bool leftActive);
  FunctionChip* chip(int index) const { return chips_[index]; }
  FunctionChip* chip(file_pane::PaneAction action) const;

 signals:
  void actionRequested(corvanthel::file_pane::PaneAction action);

 private:
  void refresh();
  void watch(file_pane::PaneModel& pane);
  void applyTheme();

  file_pane::PaneModel& left_;
  file_pane::PaneModel& right_;
  shell::ThemeManager& theme_;
  bool leftActive_ = true;
  std::array<FunctionChip*, 7> chips_{};
};

}  // namespace corvanthel::file_ops

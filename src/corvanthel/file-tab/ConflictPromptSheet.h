#pragma once
// The conflict question as a window-modal sheet over the tab: the headline, "Choose what
// to do with the incoming file.", the apply-to-all checkbox and the buttons "Skip" (S, and
// the default button), "Keep Both" (K) and "Overwrite". It closes only through an answer:
// Escape, the window's close button and the window manager cannot dismiss it.

#include <QDialog>

#include "file-transfer/TransferJob.h"

class QCheckBox;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_tab {

class ConflictPrompt;

class ConflictPromptSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;

  // Opens nothing by itself: the tab view calls open().
  ConflictPromptSheet(ConflictPrompt& prompt, shell::ThemeManager& theme,
                      QWidget* parent = nullptr);

  ConflictPrompt& prompt() const { return prompt_; }
  QCheckBox* applyToAllBox() const { return applyToAll_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* keepBothButton() const { return keepBoth_; }
  QPushButton* overwriteButton() const { return overwrite_; }

  void reject() override;  // refused: only an answer closes the sheet

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void choose(file_transfer::ConflictPolicy policy);

  ConflictPrompt& prompt_;
  QCheckBox* applyToAll_ = nullptr;
  QPushButton* skip_ = nullptr;
  QPushButton* keepBoth_ = nullptr;
  QPushButton* overwrite_ = nullptr;
};

}  // namespace corvanthel::file_tab

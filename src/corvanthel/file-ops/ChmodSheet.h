#pragma once
// The sheet that edits one entry's permission bits: the octal field and a grid of read,
// write and execute boxes for owner, group and everyone, bound to the same mode, and for a
// folder "Apply to enclosed items". Window-modal, never blocking; applied() tells the mode
// and whether it goes to everything inside the folder.

#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_ops {

class ChmodSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 320;

  // `place` names the entry whose bits change (SheetPlace), under the heading.
  ChmodSheet(std::uint16_t mode, bool isDirectory, const QString& place,
             shell::ThemeManager& theme, QWidget* parent = nullptr);

  std::uint16_t mode() const { return mode_; }
  bool recursive() const;
  QLineEdit* octalField() const { return octal_; }
  // Row 0 owner, 1 group, 2 everyone; column 0 read, 1 write, 2 execute.
  QCheckBox* bitBox(int row, int column) const { return boxes_[row * 3 + column]; }
  QCheckBox* recursiveBox() const { return recursive_; }
  QLabel* placeLine() const { return place_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }

  void apply();

 signals:
  void applied(std::uint16_t mode, bool recursive);

 private:
  void setMode(std::uint16_t mode);
  void showMode();

  std::uint16_t mode_;
  QLineEdit* octal_;
  std::array<QCheckBox*, 9> boxes_{};
  QCheckBox* recursive_ = nullptr;
  QLabel* place_ = nullptr;
  QPushButton* cancel_;
  QPushButton* apply_;
};

}  // namespace corvanthel::file_ops

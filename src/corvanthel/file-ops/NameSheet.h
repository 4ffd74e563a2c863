#pragma once
// The sheet that asks for one name (a new folder or a new file): a heading, the name field
// and Cancel and the confirm button. The name is trimmed of blanks at both ends; a name
// that could leave the folder ("/", ".", "..", control characters), or that is longer than
// the target holds, is refused with the reason under the field and the confirm button stays disabled, as it does for an empty
// name. Window-modal, never blocking: open() shows it, committed() tells the name.

#include <QDialog>
#include <cstddef>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_ops {

class NameSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 340;

  // `maxNameBytes`: the most bytes one name may have where it is to be made (none: no
  // limit of its own).
  // `place` names the folder the name is made in (SheetPlace), under the heading.
  NameSheet(const QString& title, const QString& place, const QString& actionLabel,
            std::optional<std::size_t> maxNameBytes, shell::ThemeManager& theme,
            QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* problemLine() const { return problem_; }
  QLabel* placeLine() const { return place_; }

  // Commits the trimmed name unless it is empty or refused; then the sheet closes.
  void commit();

 signals:
  void committed(const QString& name);

 private:
  void textChanged();
  std::optional<QString> problemOf(const QString& name) const;

  QLineEdit* field_;
  QLabel* problem_;
  QLabel* place_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  std::optional<std::size_t> maxNameBytes_;
};

}  // namespace corvanthel::file_ops

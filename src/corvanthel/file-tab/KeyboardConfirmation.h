#pragma once
// The in-place confirmation of the panes, without a window: a title, an optional message
// and a row of choices, one of them selected. The arrow keys move the selection (without
// wrapping), Return, Enter and Space run the selected choice, Escape runs the first
// cancelling choice and Ctrl+Backspace (the pane's delete key) the first destructive one;
// a click runs the
// clicked choice, a click beside the card the cancelling one. The selection starts on the
// given default unless that is destructive: then on the first choice that is not.
//
// It never removes itself: each choice's action changes its caller's state so that the
// confirmation is no longer shown.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace corvanthel::file_tab {

class KeyboardConfirmation : public QObject {
  Q_OBJECT

 public:
  struct Choice {
    enum class Kind { normal, destructive, cancel };
    QString title;
    Kind kind = Kind::normal;
    std::function<void()> action;
  };

  // `choices` is never empty; `defaultIndex` is clamped into it.
  KeyboardConfirmation(QString title, std::optional<QString> message, std::vector<Choice> choices,
                       int defaultIndex, QObject* parent = nullptr);

  const QString& title() const { return title_; }
  const std::optional<QString>& message() const { return message_; }
  const std::vector<Choice>& choices() const { return choices_; }
  int selected() const { return selected_; }
  std::optional<int> hovered() const { return hovered_; }

  // A key press; false for a key the confirmation leaves to the window.
  bool handleKey(int key, Qt::KeyboardModifiers modifiers);
  void click(int index);
  void clickBackdrop();
  void pointerEntered(int index);
  void pointerLeft(int index);

 signals:
  void selectionChanged();
  void hoverChanged();

 private:
  void run(int index);
  void runFirst(Choice::Kind kind);
  void select(int index);

  QString title_;
  std::optional<QString> message_;
  std::vector<Choice> choices_;
  int selected_ = 0;
  std::optional<int> hovered_;
};

}  // namespace corvanthel::file_tab

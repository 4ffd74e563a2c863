#pragma once
// The frame every sheet lays itself out in: a header and a footer (the buttons) that stay
// in view, and between them the rows, which scroll once the window the sheet covers is
// too short to show them all. The sheet never grows past that window and is kept inside
// it, whatever size the window takes while the sheet is open.

#include <QObject>
#include <QPointer>

class QDialog;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvanthel::widgets {

struct SheetSpacing {
  int margin = 20;   // around the sheet's edges
  int spacing = 14;  // between rows, and between the header, the rows and the footer
};

class SheetFrame : public QObject {
  Q_OBJECT

 public:
  // The room a sheet leaves between itself and the top and bottom of its window: enough
  // for the title bar a window manager may give it.
  static constexpr int kWindowGap = 24;
  // The rows keep at least this height however short the window is.
  static constexpr int kMinimumRowsHeight = 96;

  // Lays `sheet` out `width` points wide; the sheet owns the frame.
  SheetFrame(QDialog* sheet, int width, SheetSpacing spacing = {});

  QVBoxLayout* header() const { return header_; }
  QVBoxLayout* rows() const { return rows_; }
  QVBoxLayout* footer() const { return footer_; }
  QScrollArea* scroller() const { return scroller_; }

  // The window the sheet has to fit in: the one under the sheet, or under the sheet the
  // sheet covers; none for a sheet shown on its own.
  static QWidget* coveredWindow(const QWidget& sheet);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVBoxLayout* band(QWidget*& holder);
  void watchWindow();
  void watchPickers();
  bool passesWheelOn(QObject* watched) const;
  void fit();
  void keepInside();

  QDialog* sheet_;
  SheetSpacing spacing_;
  QWidget* headerHolder_ = nullptr;
  QWidget* footerHolder_ = nullptr;
  QVBoxLayout* header_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QVBoxLayout* footer_ = nullptr;
  QScrollArea* scroller_ = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace corvanthel::widgets

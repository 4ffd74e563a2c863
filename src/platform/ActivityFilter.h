#pragma once
// An application-wide event filter that reports user activity: left and right mouse
// presses, mouse moves without a button held, key presses (not of a modifier key alone)
// and scroll-wheel turns. Every event still reaches its receiver unchanged.

#include <QObject>

class QEvent;

namespace corvanthel::platform {

class ActivityFilter : public QObject {
  Q_OBJECT

 public:
  explicit ActivityFilter(QObject* parent = nullptr);

  // Installs the filter on the running application.
  void install();

  static bool countsAsActivity(const QEvent& event);

 signals:
  void activity();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace corvanthel::platform

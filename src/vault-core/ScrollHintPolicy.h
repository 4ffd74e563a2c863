#pragma once
// ScrollHintPolicy: when the terminal should show its copy-mode hint. It counts scroll
// gestures spaced at least gestureGap apart and answers true once, on the gesture that
// brings the count to gesturesToTrigger; then it stays silent until reset.

#include <cstdint>
#include <optional>

namespace corvanthel::vault_core {

struct ScrollHintPolicy {
  double gestureGap = 0;               // seconds between two gestures for the second to count
  std::int64_t gesturesToTrigger = 0;  // counted gestures at which the hint is due
  std::int64_t gestures = 0;           // counted since construction or reset
  std::optional<double> lastEvent;     // time of the previous gesture, counted or not

  ScrollHintPolicy(double gestureGap, std::int64_t gesturesToTrigger)
      : gestureGap(gestureGap), gesturesToTrigger(gesturesToTrigger) {}

  // One gesture at time t (seconds on a clock that only moves forward); true when the
  // hint is due. Every gesture moves lastEvent, so a close burst counts once.
  bool registerGesture(double t);
  void reset();

  friend bool operator==(const ScrollHintPolicy&, const ScrollHintPolicy&) = default;
};

}  // namespace corvanthel::vault_core

#include "vault-core/ScrollHintPolicy.h"

namespace corvanthel::vault_core {

bool ScrollHintPolicy::registerGesture(double t) {
  // A difference that is not a number counts as spaced.
  const bool counts = !lastEvent || !(t - *lastEvent < gestureGap);
  lastEvent = t;
  if (!counts) {
    return false;
  }
  ++gestures;
  return gestures == gesturesToTrigger;
}

void ScrollHintPolicy::reset() {
  gestures = 0;
  lastEvent.reset();
}

}  // namespace corvanthel::vault_core

/*
 * Runs sodium_init in a function-local static, so threads that arrive together wait for one
 * initialisation.
 */
#include "base/Sodium.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace corvanthel::base {

void ensureSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("sodium_init failed\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace corvanthel::base

/*
 * Times derivations at doubling memory sizes until one reaches the target, and returns the last
 * size timed. The search takes its timing function as an argument, so it depends on neither the
 * clock nor the crypto code.
 */
#include "vault-core/Kdf.h"

#include "vault-core/Crypto.h"

#include <chrono>

namespace corvanthel::vault_core {

namespace Kdf {
namespace {

// Times one real derivation of a random password and salt drawn once per calibration.
Measure realMeasure() {
  return [password = Crypto::randomBytes(16), salt = Crypto::randomBytes(16)](std::int64_t memKiB) {
    const auto start = std::chrono::steady_clock::now();
    auto key = Crypto::argon2idDerive(password, salt, opsLimit, memKiB * 1024, 32);
    const auto end = std::chrono::steady_clock::now();
    // Released after the second clock reading, so this work is not timed.
    key.reset();
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
}

}  // namespace

std::int64_t calibrate(double targetMs) { return calibrate(targetMs, realMeasure()); }

std::int64_t calibrate(double targetMs, const Measure& measure) {
  std::int64_t mem = smallestMemoryKiB;
  std::int64_t measured = mem;
  double last = measure(mem);
  // For a target of 250 and times of 90, 180 and 400 ms, the sizes 65536 and 131072 fall short and
  // 262144 is returned.
  while (targetMs > last) {
    const std::int64_t next = 2 * mem >= largestMemoryKiB ? largestMemoryKiB : 2 * mem;
    last = measure(next);
    measured = next;
    // mem is still the size before next: at 131072, next was already the largest, so the loop ends
    // whatever the time.
    if (targetMs > last && mem < 131072) {
      mem = next;
      continue;
    }
    break;
  }
  return measured;
}

}  // namespace Kdf

}  // namespace corvanthel::vault_core

#pragma once
// Kdf: picks the Argon2id memory size for a new key slot by timing real derivations
// on this machine. Blocks its thread for one to three derivations (up to 256 MiB).

#include <cstdint>
#include <functional>

namespace corvanthel::vault_core {

namespace Kdf {

inline constexpr std::int64_t smallestMemoryKiB = 65536;  // first size timed
inline constexpr std::int64_t largestMemoryKiB = 262144;  // last size timed; the answer when none is slow enough
inline constexpr std::int64_t opsLimit = 3;               // passes, as key slots and exports use
inline constexpr double defaultTargetMs = 250.0;

// Milliseconds one derivation at memKiB takes (a failed derivation is simply timed).
using Measure = std::function<double(std::int64_t memKiB)>;

// The first of 65536, 131072, 262144 KiB whose derivation takes at least targetMs, or
// 262144 when none does. A time that is not a number counts as reaching the target.
std::int64_t calibrate(double targetMs);
std::int64_t calibrate(double targetMs, const Measure& measure);

}  // namespace Kdf

}  // namespace corvanthel::vault_core

#pragma once
// The elliptic-curve arithmetic behind key import and generation (OpenSSL): public halves
// from private values, and fresh key pairs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/WipedBytes.h"

namespace corvanthel::ssh_engine {

enum class NISTCurve { p256, p384, p521 };

// Width in bytes of a private scalar (32, 48, 66) and the curve's SSH name ("nistp256").
std::size_t scalarWidth(NISTCurve curve);
const char* curveName(NISTCurve curve);

// The 32-byte ed25519 public key of a 32-byte seed; nothing when refused.
std::optional<std::array<std::uint8_t, 32>> ed25519PublicKey(std::span<const std::uint8_t> seed);

// The uncompressed public point (0x04, X, Y) of a scalar of exactly the curve's width;
// nothing when the scalar is zero, not below the group order, or of another width.
std::optional<base::WipedBytes> ecdsaPublicPoint(NISTCurve curve,
                                                 std::span<const std::uint8_t> scalar);

struct Ed25519Pair {
  base::WipedBytes seed;  // 32 bytes
  std::array<std::uint8_t, 32> publicKey;
};
struct P256Pair {
  base::WipedBytes scalar;  // 32 bytes, big-endian
  base::WipedBytes point;   // 65 bytes, uncompressed
};

// New key pairs from the system's secure random source. The P-256 key is chosen so that
// its public key is compactly representable (Y is the smaller of Y and p - Y).
std::optional<Ed25519Pair> generateEd25519();
std::optional<P256Pair> generateP256();

}  // namespace corvanthel::ssh_engine

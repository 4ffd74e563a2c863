/*
 * Computes public keys from private values and makes new pairs with OpenSSL. Ed25519 goes through
 * raw EVP keys, while the NIST curves multiply the group's generator by a scalar held as a BIGNUM.
 * OpenSSL objects sit in Owned pointers, so an early return at any step frees them. Private values
 * leave in WipedBytes, and a refused input or failed library call gives an empty result.
 */
#include "ssh-engine/CurveKeys.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

namespace corvanthel::ssh_engine {
namespace {

// One deleter serves all the OpenSSL types by overload. Points and numbers use the clearing
// variants, which wipe the memory before releasing it, because they can hold private scalars or
// values derived from them.
struct Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

int curveNid(NISTCurve curve) {
  switch (curve) {
    case NISTCurve::p256:
      return NID_X9_62_prime256v1;
    case NISTCurve::p384:
      return NID_secp384r1;
    case NISTCurve::p521:
      return NID_secp521r1;
  }
  // No named curve gets here. For any other value the undefined id makes the group lookup fail,
  // and the caller returns nothing.
  return NID_undef;
}

std::optional<base::WipedBytes> encodePoint(const EC_GROUP* group, const EC_POINT* point,
                                            BN_CTX* ctx) {
  // With a null buffer the call only reports the size needed, and the second call writes that many
  // bytes. For P-256 this is 1 + 32 + 32 = 65.
  const std::size_t n =
      EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, ctx);
  if (n == 0) return std::nullopt;
  base::WipedBytes out(n);
  if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), n, ctx) != n)
    return std::nullopt;
  return out;
}

}  // namespace

std::size_t scalarWidth(NISTCurve curve) {
  switch (curve) {
    case NISTCurve::p256:
      return 32;
    case NISTCurve::p384:
      return 48;
    // 521 bits need 66 bytes, since 65 bytes hold only 520.
    case NISTCurve::p521:
      return 66;
  }
  return 0;
}

const char* curveName(NISTCurve curve) {
  switch (curve) {
    case NISTCurve::p256:
      return "nistp256";
    case NISTCurve::p384:
      return "nistp384";
    case NISTCurve::p521:
      return "nistp521";
  }
  return "";
}

std::optional<std::array<std::uint8_t, 32>> ed25519PublicKey(std::span<const std::uint8_t> seed) {
  if (seed.size() != 32) return std::nullopt;
  Owned<EVP_PKEY> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::array<std::uint8_t, 32> out{};
  std::size_t length = out.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != 32)
    return std::nullopt;
  return out;
}

std::optional<base::WipedBytes> ecdsaPublicPoint(NISTCurve curve,
                                                 std::span<const std::uint8_t> scalar) {
  if (scalar.size() != scalarWidth(curve)) return std::nullopt;
  Owned<EC_GROUP> group(EC_GROUP_new_by_curve_name(curveNid(curve)));
  Owned<BN_CTX> ctx(BN_CTX_secure_new());
  Owned<BIGNUM> d(BN_secure_new());
  if (!group || !ctx || !d || !BN_bin2bn(scalar.data(), int(scalar.size()), d.get()))
    return std::nullopt;
  // A valid scalar lies between 1 and order - 1. Zero would give the point at infinity, which is
  // no public key, and a scalar at or above the order would repeat the point of a smaller one.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
    return std::nullopt;
  Owned<EC_POINT> point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1)
    return std::nullopt;
  return encodePoint(group.get(), point.get(), ctx.get());
}

std::optional<Ed25519Pair> generateEd25519() {
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return std::nullopt;
  Ed25519Pair pair{base::WipedBytes(32), {}};
  // Each length goes in as the buffer's capacity and comes back as the bytes written, so both are
  // checked again after the calls.
  std::size_t seedLength = 32, publicLength = 32;
  if (EVP_PKEY_get_raw_private_key(key.get(), pair.seed.data(), &seedLength) != 1 ||
      seedLength != 32 ||
      EVP_PKEY_get_raw_public_key(key.get(), pair.publicKey.data(), &publicLength) != 1 ||
      publicLength != 32) {
    return std::nullopt;
  }
  return pair;
}

std::optional<P256Pair> generateP256() {
  Owned<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  Owned<BN_CTX> ctx(BN_CTX_secure_new());
  Owned<BIGNUM> d(BN_secure_new()), p(BN_new()), y(BN_new()), negY(BN_new());
  if (!group || !ctx || !d || !p || !y || !negY) return std::nullopt;
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  // The random range starts at zero, which is no valid scalar, so a zero is drawn again.
  do {
    if (BN_priv_rand_range(d.get(), order) != 1) return std::nullopt;
  } while (BN_is_zero(d.get()));
  Owned<EC_POINT> point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), nullptr, y.get(), ctx.get()) != 1 ||
      BN_sub(negY.get(), p.get(), y.get()) != 1) {
    return std::nullopt;
  }
  // A point and its negation share X and have the heights Y and p - Y; this keeps the smaller.
  // With toy numbers p = 23 and Y = 15, p - Y is 8, so the point is flipped. As p is odd, the two
  // are never equal.
  if (BN_cmp(y.get(), negY.get()) > 0) {
    // -d gives the point (X, p - Y).
    if (BN_sub(d.get(), order, d.get()) != 1 ||
        EC_POINT_invert(group.get(), point.get(), ctx.get()) != 1) {
      return std::nullopt;
    }
  }
  P256Pair pair{base::WipedBytes(32), {}};
  // Padding keeps the scalar at 32 bytes even when its leading bytes are zero; the unpadded form
  // would drop them.
  if (BN_bn2binpad(d.get(), pair.scalar.data(), 32) != 32) return std::nullopt;
  auto encoded = encodePoint(group.get(), point.get(), ctx.get());
  if (!encoded) return std::nullopt;
  pair.point = std::move(*encoded);
  return pair;
}

}  // namespace corvanthel::ssh_engine

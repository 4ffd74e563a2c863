/*
 * Holds the Blowfish state and the key schedules that bcrypt runs on it. A schedule XORs key words
 * into the P-array, then enciphers a running pair of halves again and again, writing each result
 * over the next two entries, first of the P-array and then of the S-boxes. Each encipherment reads
 * entries that earlier ones replaced, so the steps cannot be reordered or split up within one
 * state. The paired expandKey16 must leave each state just as the single one would.
 */
#include "bcrypt/Blowfish.h"

#include <openssl/crypto.h>

#include <cstring>

namespace corvanthel::bcrypt {
namespace {

// The four S-boxes lie one after another in s, 256 words each, and each byte of x indexes one. For
// x = 0x01020304 the words are s[1], s[258], s[515] and s[772]. Sums wrap at 32 bits, and the
// grouping of + and ^ matters.
inline std::uint32_t mix(const std::uint32_t* s, std::uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xff)]) ^ s[512 + ((x >> 8) & 0xff)]) +
         s[768 + (x & 0xff)];
}

// Sixteen rounds, unrolled so that the P-array stays in registers during S-box refills.
inline void encipher(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& left,
                     std::uint32_t& right) {
  std::uint32_t l = left ^ p[0];
  std::uint32_t r = right;
  r ^= mix(s, l) ^ p[1];
  l ^= mix(s, r) ^ p[2];
  r ^= mix(s, l) ^ p[3];
  l ^= mix(s, r) ^ p[4];
  r ^= mix(s, l) ^ p[5];
  l ^= mix(s, r) ^ p[6];
  r ^= mix(s, l) ^ p[7];
  l ^= mix(s, r) ^ p[8];
  r ^= mix(s, l) ^ p[9];
  l ^= mix(s, r) ^ p[10];
  r ^= mix(s, l) ^ p[11];
  l ^= mix(s, r) ^ p[12];
  r ^= mix(s, l) ^ p[13];
  l ^= mix(s, r) ^ p[14];
  r ^= mix(s, l) ^ p[15];
  l ^= mix(s, r) ^ p[16];
  // The rounds alternate between l and r instead of swapping them, so the halves cross over here.
  left = r ^ p[17];
  right = l;
}

// Two encipherments of unrelated states, statement by statement, so that the processor
// overlaps their table loads.
inline void encipher2(const std::uint32_t* pa, const std::uint32_t* sa, std::uint32_t& la,
                      std::uint32_t& ra, const std::uint32_t* pb, const std::uint32_t* sb,
                      std::uint32_t& lb, std::uint32_t& rb) {
  std::uint32_t l1 = la ^ pa[0], r1 = ra;
  std::uint32_t l2 = lb ^ pb[0], r2 = rb;
  // i runs over 1, 3, ... 15 and uses entries 1 to 16; entries 0 and 17 are applied outside the
  // loop.
  for (int i = 1; i < 17; i += 2) {
    r1 ^= mix(sa, l1) ^ pa[i];
    r2 ^= mix(sb, l2) ^ pb[i];
    l1 ^= mix(sa, r1) ^ pa[i + 1];
    l2 ^= mix(sb, r2) ^ pb[i + 1];
  }
  la = r1 ^ pa[17];
  ra = l1;
  lb = r2 ^ pb[17];
  rb = l2;
}

// Sixteen words for 18 entries: the key starts again at its first word, as streamWords<18> does
// with a 64-byte key.
void xorKey(std::uint32_t* p, const std::array<std::uint32_t, 16>& key) {
  for (int i = 0; i < 16; ++i) p[i] ^= key[i];
  p[16] ^= key[0];
  p[17] ^= key[1];
}

}  // namespace

template <std::size_t N>
std::array<std::uint32_t, N> streamWords(std::span<const std::uint8_t> bytes) {
  std::array<std::uint32_t, N> words{};
  // With no bytes there is nothing to wrap around to, and bytes[at] would read out of range; the
  // words stay zero.
  if (bytes.empty()) return words;
  std::size_t at = 0;
  for (auto& w : words) {
    for (int i = 0; i < 4; ++i) {
      // The position carries on from word to word: bytes 01 02 03 give 0x01020301, then
      // 0x02030102.
      w = (w << 8) | bytes[at];
      at = at + 1 == bytes.size() ? 0 : at + 1;
    }
  }
  return words;
}
// The template's body is visible only in this file, so each size used elsewhere needs a line here,
// or linking fails.
template std::array<std::uint32_t, 2> streamWords<2>(std::span<const std::uint8_t>);
template std::array<std::uint32_t, 3> streamWords<3>(std::span<const std::uint8_t>);
template std::array<std::uint32_t, 8> streamWords<8>(std::span<const std::uint8_t>);
template std::array<std::uint32_t, 16> streamWords<16>(std::span<const std::uint8_t>);
template std::array<std::uint32_t, 18> streamWords<18>(std::span<const std::uint8_t>);
template std::array<std::uint32_t, 1042> streamWords<1042>(std::span<const std::uint8_t>);

Blowfish::Blowfish() {
  std::memcpy(p_, kBlowfishInitialP, sizeof p_);
  std::memcpy(s_, kBlowfishInitialS, sizeof s_);
}

Blowfish::~Blowfish() {
  // A plain memset on memory about to go away may be optimized out; OPENSSL_cleanse is not.
  OPENSSL_cleanse(p_, sizeof p_);
  OPENSSL_cleanse(s_, sizeof s_);
}

void Blowfish::encrypt(std::uint32_t& left, std::uint32_t& right) const {
  encipher(p_, s_, left, right);
}

void Blowfish::expandKey(std::span<const std::uint8_t> key) {
  const auto k = streamWords<18>(key);
  for (int i = 0; i < 18; ++i) p_[i] ^= k[i];
  // The halves are not reset between the two loops: the S-boxes continue from the last P-array
  // output.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    encipher(p_, s_, l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (int i = 0; i < 1024; i += 2) {
    encipher(p_, s_, l, r);
    s_[i] = l;
    s_[i + 1] = r;
  }
}

void Blowfish::expandKeyWithData(std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> data) {
  const auto k = streamWords<18>(key);
  // One data word for each table entry: 18 for the P-array and 1024 for the S-boxes, which
  // therefore start at d[18].
  const auto d = streamWords<1042>(data);
  for (int i = 0; i < 18; ++i) p_[i] ^= k[i];
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    // The data goes into the running halves before each encipherment. If the data words were all
    // zero, this would be expandKey.
    l ^= d[i];
    r ^= d[i + 1];
    encipher(p_, s_, l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (int i = 0; i < 1024; i += 2) {
    l ^= d[18 + i];
    r ^= d[18 + i + 1];
    encipher(p_, s_, l, r);
    s_[i] = l;
    s_[i + 1] = r;
  }
}

void Blowfish::expandKey16(const std::array<std::uint32_t, 16>& key) {
  xorKey(p_, key);
  std::uint32_t l = 0, r = 0;
  // This loop must read p_ itself, because each turn changes entries that the next one uses.
  for (int i = 0; i < 18; i += 2) {
    encipher(p_, s_, l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  // The P-array no longer changes: a local copy lets the compiler keep it in registers
  // while the S-boxes are rewritten.
  std::uint32_t p[18];
  std::memcpy(p, p_, sizeof p);
  for (int i = 0; i < 1024; i += 2) {
    encipher(p, s_, l, r);
    s_[i] = l;
    s_[i + 1] = r;
  }
  // The copy holds the same key material as p_, but the destructor does not reach it.
  OPENSSL_cleanse(p, sizeof p);
}

// a and b must be different objects: with one object for both, two keys would go into the same
// P-array and the writes would overwrite each other.
void Blowfish::expandKey16(Blowfish& a, const std::array<std::uint32_t, 16>& keyA, Blowfish& b,
                           const std::array<std::uint32_t, 16>& keyB) {
  xorKey(a.p_, keyA);
  xorKey(b.p_, keyB);
  std::uint32_t la = 0, ra = 0, lb = 0, rb = 0;
  for (int i = 0; i < 18; i += 2) {
    encipher2(a.p_, a.s_, la, ra, b.p_, b.s_, lb, rb);
    a.p_[i] = la;
    a.p_[i + 1] = ra;
    b.p_[i] = lb;
    b.p_[i + 1] = rb;
  }
  // The copies are taken after the P-array loop, so they hold the final entries.
  std::uint32_t pa[18], pb[18];
  std::memcpy(pa, a.p_, sizeof pa);
  std::memcpy(pb, b.p_, sizeof pb);
  for (int i = 0; i < 1024; i += 2) {
    encipher2(pa, a.s_, la, ra, pb, b.s_, lb, rb);
    a.s_[i] = la;
    a.s_[i + 1] = ra;
    b.s_[i] = lb;
    b.s_[i + 1] = rb;
  }
  OPENSSL_cleanse(pa, sizeof pa);
  OPENSSL_cleanse(pb, sizeof pb);
}

}  // namespace corvanthel::bcrypt

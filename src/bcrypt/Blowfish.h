#pragma once
// Blowfish as bcrypt uses it: the initial state from the digits of pi, the plain and the
// expensive (salted) key schedule, and block encryption. Private to this module; the
// tests reach it to check the cipher on its own.

#include <array>
#include <cstdint>
#include <span>

namespace corvanthel::bcrypt {

extern const std::uint32_t kBlowfishInitialP[18];
extern const std::uint32_t kBlowfishInitialS[1024];

// Bytes read as big-endian 32-bit words, wrapping around to the start of the bytes as
// often as needed (Blowfish's key stream).
template <std::size_t N>
std::array<std::uint32_t, N> streamWords(std::span<const std::uint8_t> bytes);

// The working state of one bcrypt hash. It holds key material: it is wiped when it goes.
class Blowfish {
 public:
  Blowfish();  // the initial values
  ~Blowfish();
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;

  // The plain key schedule (also the schedule of ordinary Blowfish from a fresh state).
  void expandKey(std::span<const std::uint8_t> key);
  // The expensive schedule's first step: key, then data mixed into every block.
  void expandKeyWithData(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

  // The plain schedule with a 64-byte key given as its 16 words: what bcrypt runs 128
  // times per hash.
  void expandKey16(const std::array<std::uint32_t, 16>& key);

  void encrypt(std::uint32_t& left, std::uint32_t& right) const;

  // expandKey16 of two independent states at once: their dependency chains interleave,
  // which nearly doubles the work one core does per second.
  static void expandKey16(Blowfish& a, const std::array<std::uint32_t, 16>& keyA, Blowfish& b,
                          const std::array<std::uint32_t, 16>& keyB);

 private:
  std::uint32_t p_[18];
  std::uint32_t s_[1024];
};

}  // namespace corvanthel::bcrypt

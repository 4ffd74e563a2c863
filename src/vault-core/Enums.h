#pragma once
// The closed enumerations of the vault. Each case has one fixed stored text, the only
// form in which a value leaves memory (database columns, payload JSON, signatures);
// texts are matched exactly and case-sensitively.
//
//   text(e)                 the stored text of a case
//   parse<E>(text)          the case with exactly that stored text, or nothing
//   allCases<E>()           every case in declared order
//   toJson(e) / fromJson<E> a JSON string of the stored text; reading anything else
//                           is a decoding error (no fallback case)
//   std::hash<E>            the hash of the stored text

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_core {

enum class VaultColor : std::uint8_t { purple, teal, coral, pink, blue, green, amber, gray };
enum class AuthMethod : std::uint8_t { password, key, prompt, s3Key, oauth };
enum class KeyType : std::uint8_t { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, rsa4096 };
enum class PassphrasePolicy : std::uint8_t { stored, prompt, none };
enum class ConnType : std::uint8_t { ssh, telnet, localshell, ftp, ftps, s3, gdrive };
enum class ForwardingType : std::uint8_t { local, remote, dynamic };

bool isTerminalKind(ConnType t);   // ssh, telnet, localshell
bool isFileKind(ConnType t);       // ssh, ftp, ftps, s3, gdrive
bool isAvailableKind(ConnType t);  // every kind but gdrive

inline constexpr std::string_view version = "0.0.0-m0";

// The stored texts of an enumeration, indexed by case number. `listed` says whether
// the enumeration offers allCases.
template <class E>
struct EnumTexts;

template <class E>
concept StoredEnum = requires { EnumTexts<E>::texts; };

#define CORVANTHEL_ENUM_TEXTS(E, LISTED, ...)                              \
  template <>                                                             \
  struct EnumTexts<E> {                                                   \
    static constexpr auto texts = std::to_array<std::string_view>({__VA_ARGS__}); \
    static constexpr bool listed = LISTED;                                \
  }

CORVANTHEL_ENUM_TEXTS(VaultColor, true, "purple", "teal", "coral", "pink", "blue",
                      "green", "amber", "gray");
CORVANTHEL_ENUM_TEXTS(AuthMethod, true, "password", "key", "prompt", "s3-key", "oauth");
CORVANTHEL_ENUM_TEXTS(KeyType, true, "ed25519", "ecdsa-p256", "ecdsa-p384", "ecdsa-p521",
                      "rsa-4096");
CORVANTHEL_ENUM_TEXTS(PassphrasePolicy, true, "stored", "prompt", "none");
CORVANTHEL_ENUM_TEXTS(ConnType, true, "ssh", "telnet", "localshell", "ftp", "ftps",
                      "s3", "gdrive");
CORVANTHEL_ENUM_TEXTS(ForwardingType, true, "local", "remote", "dynamic");

template <StoredEnum E>
constexpr std::string_view text(E value) {
  return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

template <StoredEnum E>
constexpr std::optional<E> parse(std::string_view storedText) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == storedText) {
      return static_cast<E>(i);
    }
  }
  return std::nullopt;
}

template <StoredEnum E>
  requires(EnumTexts<E>::listed)
constexpr auto allCases() {
  std::array<E, EnumTexts<E>::texts.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i] = static_cast<E>(i);
  }
  return cases;
}

// Why a JSON value is not a case of an enumeration.
enum class EnumDecodeError {
  dataCorruption,  // a string that is no stored text
  typeMismatch,    // not a string at all
};
std::string message(EnumDecodeError error);

template <StoredEnum E>
nlohmann::ordered_json toJson(E value) {
  return std::string(text(value));
}

template <StoredEnum E, class Json>
base::Result<E, EnumDecodeError> fromJson(const Json& value) {
  if (!value.is_string()) {
    return base::fail(EnumDecodeError::typeMismatch);
  }
  auto parsed = parse<E>(value.template get_ref<const std::string&>());
  if (!parsed) {
    return base::fail(EnumDecodeError::dataCorruption);
  }
  return *parsed;
}

}  // namespace corvanthel::vault_core

template <corvanthel::vault_core::StoredEnum E>
struct std::hash<E> {
  std::size_t operator()(E value) const noexcept {
    return std::hash<std::string_view>{}(corvanthel::vault_core::text(value));
  }
};

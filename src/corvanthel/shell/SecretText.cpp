/*
 * Turns a typed password into guarded UTF-8 bytes once, on construction, and from then on only
 * lends out views of them.
 */
#include "corvanthel/shell/SecretText.h"

#include <sodium.h>

#include <QByteArray>

namespace corvanthel::shell {
namespace {

vault_core::SecureBytes guardedUtf8(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  vault_core::SecureBytes bytes(vault_core::asBytes(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
  sodium_memzero(utf8.data(), std::size_t(utf8.size()));
  return bytes;
}

}  // namespace

SecretText::SecretText(const QString& text) : bytes_(guardedUtf8(text)) {}

// The returned view owns nothing, so it must not outlive the buffer behind bytes_.
std::string_view SecretText::view() const {
  return bytes_.withUnsafeBytes([](vault_core::ByteView bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

}  // namespace corvanthel::shell

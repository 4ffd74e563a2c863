#pragma once
// Key texts on the clipboard. A public line goes there as plain text. A private key goes
// there marked as secret for clipboard managers (which then keep no history of it), and
// is taken off again after a while unless something else has been copied since.

#include <QString>
#include <chrono>

namespace corvanthel::key_manager {

inline constexpr std::chrono::milliseconds kSecretClipboardLifetime{30000};
// The mark clipboard managers read: this type with the text "secret".
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";

void copyPlainText(const QString& text);

// Only a digest of the text is kept for the later comparison, never the text.
void copySecretText(const QString& text,
                    std::chrono::milliseconds lifetime = kSecretClipboardLifetime);

}  // namespace corvanthel::key_manager

#pragma once
// The words of the system's texts that name facilities of another desktop, and the
// words this desktop uses for them. Every such text of the application goes through
// linuxWords(), so the substitutions live in this one table.

#include <QString>

namespace corvanthel::shell {

struct WordSubstitution {
  const char* from;
  const char* to;
};

// Longer phrases come before the words they contain.
inline constexpr WordSubstitution kLinuxWords[] = {
    {"Files on this Mac", "Files on this computer"},
    {"This Mac", "This computer"},
    {"this Mac", "this computer"},
    {"your Mac", "your computer"},
    {"Touch ID", "fingerprint"},
    {"Keychain", "keyring"},
    {"Finder", "file manager"},
};

// The text with every substitution of the table applied. A sentence that starts with
// a substituted word keeps its capital letter.
QString linuxWords(const QString& text);

}  // namespace corvanthel::shell

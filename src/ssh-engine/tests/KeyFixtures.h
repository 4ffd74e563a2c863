#pragma once
// Key files made when the tests run, by the real key tools: ssh-keygen (OpenSSH) and
// puttygen (Debian's putty-tools), in a temporary folder. Nothing is committed.
//
// Reuse: KeyFiles files; auto path = files.sshKeygen("name", "-t ed25519 -N ''");
// leaves path and path.pub; files.publicLine("name") is the .pub file's "type base64".

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "ssh-engine/tests/TestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::ssh_engine::testing {

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The first two words of a public-key line: type and base64, without the comment.
inline std::string typeAndBlob(const std::string& line) {
  const auto first = line.find(' ');
  if (first == std::string::npos) return line;
  const auto second = line.find_first_of(" \n", first + 1);
  return line.substr(0, second);
}

class KeyFiles {
 public:
  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }

  // ssh-keygen -q -C name -f DIR/name ARGS (ARGS holds -t, -N, -Z, -a, -m as needed).
  std::filesystem::path sshKeygen(const std::string& name, const std::string& args) const {
    run("ssh-keygen -q -C " + name + " -f " + shellQuote(path(name).string()) + " " + args +
        " </dev/null");
    return path(name);
  }

  // A key puttygen makes itself, written in the openssh-key-v1 format, with no passphrase
  // or with `passphrase`; its public line is left in name.pub (puttygen's own output).
  std::filesystem::path puttygenNew(const std::string& name, const std::string& type,
                                    const std::optional<std::string>& passphrase) const {
    requirePuttygen();
    const auto pass = writePassphrase(name, passphrase);
    run("puttygen -q -t " + type + " -C " + name + " --new-passphrase " + shellQuote(pass) +
        " -O private-openssh-new -o " + shellQuote(path(name).string()));
    run("puttygen -q " + shellQuote(path(name).string()) + " --old-passphrase " + shellQuote(pass) +
        " -O public-openssh -o " + shellQuote(path(name).string() + ".pub"));
    return path(name);
  }

  // An existing key file (any format puttygen reads, unencrypted) rewritten by puttygen.
  std::filesystem::path puttygenConvert(const std::string& name, const std::filesystem::path& from,
                                        const std::optional<std::string>& passphrase) const {
    requirePuttygen();
    const auto pass = writePassphrase(name, passphrase);
    run("puttygen -q " + shellQuote(from.string()) + " --new-passphrase " + shellQuote(pass) +
        " -O private-openssh-new -o " + shellQuote(path(name).string()));
    run("puttygen -q " + shellQuote(path(name).string()) + " --old-passphrase " + shellQuote(pass) +
        " -O public-openssh -o " + shellQuote(path(name).string() + ".pub"));
    return path(name);
  }

  std::string text(const std::string& name) const { return readFile(path(name)); }
  std::string publicLine(const std::string& name) const {
    return typeAndBlob(readFile(path(name).string() + ".pub"));
  }

  static void requirePuttygen() {
    if (testsupport::runCommand("command -v puttygen >/dev/null 2>&1").status != 0) {
      throw std::runtime_error(
          "puttygen is missing: install Debian's putty-tools (scripts/install-deps.sh does)");
    }
  }

 private:
  static void run(const std::string& command) {
    const auto r = testsupport::runCommand(command + " 2>&1");
    if (r.status != 0) throw std::runtime_error("key fixture failed: " + command + ": " + r.output);
  }
  std::string writePassphrase(const std::string& name,
                              const std::optional<std::string>& passphrase) const {
    const auto file = path(name + ".passphrase").string();
    std::ofstream(file) << passphrase.value_or("");
    return file;
  }

  testsupport::TempDir dir_;
};

}  // namespace corvanthel::ssh_engine::testing

/*
 * Lists a folder, sorts the entries by name and tries each remaining file as an OpenSSH private
 * key. A file passes cheap tests first (name, file type, size, UTF-8, a marker phrase) before the
 * importer parses it. The importer's answer without a passphrase then decides between importable,
 * encrypted and left out.
 */
#include "ssh-engine/SSHKeyDiscovery.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "base/UniqueFd.h"
#include "base/Utf8.h"

namespace corvanthel::ssh_engine {
namespace {

// Key files are a few kilobytes; anything far larger is not one, and is not read whole.
constexpr off_t kMaxKeyFileSize = 1 << 20;

bool skippedByName(const std::string& name) {
  return name.starts_with('.') || name.ends_with(".pub") || name == "known_hosts" ||
         name == "config" || name == "authorized_keys";
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = base::utf8SequenceAt(s, i);
    if (n < 0) return false;
    i += std::size_t(n);
  }
  return true;
}

// The whole file as text; nothing for anything that is not a regular file of key size
// (a named pipe would block the scan), or that cannot be read.
std::optional<std::string> readKeyFile(const std::filesystem::path& path) {
  // The open comes before the type check, so O_NONBLOCK is what keeps a pipe without a writer from
  // hanging here. Checking the descriptor rather than the path ensures that the file examined is
  // the one read.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxKeyFileSize) {
    return std::nullopt;
  }
  std::string text(std::size_t(st.st_size), '\0');
  std::size_t have = 0;
  // A read may deliver less than asked, so the loop goes on until the buffer is full. If the file
  // shrank after fstat, the text is cut to the bytes that arrived.
  while (have < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += std::size_t(n);
  }
  text.resize(have);
  return text;
}

}  // namespace

std::vector<DiscoveredKey> SSHKeyDiscovery::scan(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // An error midway drops the entries gathered so far as well.
  if (ec) return {};
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });

  std::vector<DiscoveredKey> found;
  for (const auto& path : entries) {
    const std::string name = path.filename().string();
    if (skippedByName(name)) continue;
    auto text = readKeyFile(path);
    if (!text) continue;
    // Declared after the text, so it is destroyed first and clears the key material on every way
    // out of this iteration.
    struct Wipe {
      std::string& s;
      ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{*text};
    if (!isValidUtf8(*text) || text->find("PRIVATE KEY") == std::string::npos) continue;
    auto envelope = SSHPrivateKeyImporter::readEnvelope(*text);
    if (!envelope) continue;
    auto key = SSHPrivateKeyImporter::readPrivateSection(*envelope, std::nullopt);
    if (key) {
      found.push_back({path, name, DiscoveredKey::Status::importable, envelope->publicLine,
                       SSHPrivateKeyImporter::keyType(envelope->publicLine)});
    } else if (key.error().kind == PrivateKeyParseErrorKind::passphraseRequired) {
      // Other errors, such as a malformed record or an unsupported key type, leave the file out.
      found.push_back({path, name, DiscoveredKey::Status::encrypted, std::nullopt, std::nullopt});
    }
  }
  return found;
}

}  // namespace corvanthel::ssh_engine

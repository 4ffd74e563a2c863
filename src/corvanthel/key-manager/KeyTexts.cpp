/*
 * Turns stored key records into the texts and types the key screens show. The functions keep no
 * state, and bad input yields a fallback instead of an exception: a dash for an unreadable public
 * line, no type for an unknown name, the stored text for an unreadable time.
 */
#include "corvanthel/key-manager/KeyTexts.h"

#include <QDateTime>

#include "ssh-engine/HostKeyVerifier.h"
#include "base/Base64.h"

namespace corvanthel::key_manager {

namespace {

// Splits at spaces only, and runs of them give no empty words. For "a  b" the scan takes "a" at 0,
// finds nothing at 2, takes "b" at 3 and stops at 5. The words are views into `line` and must not
// outlive it.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t blank = std::min(line.find(' ', at), line.size());
    if (blank > at) words.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

}  // namespace

std::string fingerprintText(std::string_view publicLine) {
  const auto words = wordsOf(publicLine);
  if (words.size() < 2) return "\u2014";
  const auto blob = base::base64Decode(words[1]);
  if (!blob) return "\u2014";
  return ssh_engine::sha256Fingerprint(*blob);
}

std::optional<vault_core::KeyType> keyTypeFromName(std::string_view name) {
  if (name == "ssh-ed25519") return vault_core::KeyType::ed25519;
  if (name == "ecdsa-sha2-nistp256") return vault_core::KeyType::ecdsaP256;
  if (name == "ecdsa-sha2-nistp384") return vault_core::KeyType::ecdsaP384;
  if (name == "ecdsa-sha2-nistp521") return vault_core::KeyType::ecdsaP521;
  return std::nullopt;
}

// For the key "work", labels ann and bob and 1 host, the text begins: “work” is used by 2
// identities (ann, bob) and 1 host. With 0 hosts the host part is left out.
std::string deleteImpactText(const std::string& keyName, const std::vector<std::string>& userLabels,
                             std::size_t hostCount) {
  std::string labels;
  for (const auto& label : userLabels) labels += (labels.empty() ? "" : ", ") + label;
  const std::size_t n = userLabels.size();
  std::string text = "\u201C" + keyName + "\u201D is used by " + std::to_string(n) + " identit" +
                     (n == 1 ? "y" : "ies") + " (" + labels + ")";
  if (hostCount >= 1)
    text += " and " + std::to_string(hostCount) + " host" + (hostCount == 1 ? "" : "s");
  return text +
         ". Deleting it breaks key login for them until you pick another key or switch login "
         "method.";
}

std::string firstSeenDate(const std::string& storedTime) {
  const QDateTime time =
      QDateTime::fromString(QString::fromStdString(storedTime), Qt::ISODateWithMs);
  if (!time.isValid()) return storedTime;
  // The local day can differ from the stored one: 2024-03-01T23:30:00.000Z becomes 2024-03-02 in a
  // zone one hour ahead of UTC.
  return time.toLocalTime().date().toString(Qt::ISODate).toStdString();
}

std::string keyMessage::unsupportedType(std::string_view typeName) {
  return std::string(typeName) + " keys aren't supported for storage yet (ed25519 or ECDSA).";
}

}  // namespace corvanthel::key_manager

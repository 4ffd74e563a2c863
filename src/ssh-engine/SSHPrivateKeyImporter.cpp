/*
 * Turns OpenSSH private key text into a key of the SSH library, and checks certificate lines. Key
 * text is stripped of its armour, decoded and split into an envelope, whose private section is
 * decrypted if necessary and read as a single key record. The public half is then computed from
 * the private value, and a newly written key file is handed to the library. WireReader does the
 * binary parsing throughout; it remembers its first error, so callers can read several fields and
 * check once.
 */
#include "ssh-engine/SSHPrivateKeyImporter.h"

#include <libssh/libssh.h>
#include <sodium.h>

#include <memory>
#include <span>

#include "ssh-engine/CurveKeys.h"
#include "ssh-engine/OpenSSHKeyFile.h"
#include "base/Base64.h"
#include "base/Utf8.h"
#include "bcrypt/OpenSSHKeyCrypto.h"

namespace corvanthel::ssh_engine {
namespace {

using Kind = PrivateKeyParseErrorKind;
using Bytes = std::span<const std::uint8_t>;

// --- text armour -------------------------------------------------------------------------

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at `i` and its length in bytes; an invalid sequence is one ordinary
// character that is neither a space nor a line terminator.
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t i) {
  // The index must be inside the text. For C3 A9 the lead byte gives C3 & 1F = 3, and the second
  // byte makes it (3 << 6) | 29 hex = E9 hex, length 2.
  const auto lead = static_cast<std::uint8_t>(s[i]);
  if (lead < 0x80) return {lead, 1};
  const int n = base::utf8SequenceAt(s, i);
  // A negative result carries the length of the broken sequence, so scanning loops still move
  // forward.
  if (n < 0) return {kInvalid, std::size_t(-n)};
  char32_t cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  return {cp, std::size_t(n)};
}

// Three of these lie outside ASCII, so the test needs decoded code points, not single bytes.
bool isLineTerminator(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Tab and the Unicode space separators (general category Zs).
bool isSpace(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The non-empty lines of a text, each trimmed of spaces.
std::vector<std::string_view> trimmedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The value npos means that the current line has shown no content yet. For "  ab c \r\n" the
  // content runs from 2 to 6, giving "ab c"; the \n after the \r then finds nothing to add. The
  // views point into the text, which must outlive them.
  std::size_t contentStart = std::string_view::npos, contentEnd = 0;
  auto endLine = [&] {
    if (contentStart != std::string_view::npos)
      lines.push_back(text.substr(contentStart, contentEnd - contentStart));
    contentStart = std::string_view::npos;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = codePointAt(text, i);
    if (isLineTerminator(cp)) {
      endLine();
    } else if (!isSpace(cp)) {
      if (contentStart == std::string_view::npos) contentStart = i;
      contentEnd = i + length;
    }
    i += length;
  }
  // The last line may lack a terminator.
  endLine();
  return lines;
}

// The base64 text between the first BEGIN and the first END marker line.
KeyResult<std::string> armourBody(std::string_view text) {
  const auto lines = trimmedLines(text);
  // An index equal to the number of lines means not found. The first marker of each sort counts,
  // so an END line ahead of BEGIN refuses the whole text, while other lines outside the pair are
  // ignored.
  std::size_t begin = lines.size(), end = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (begin == lines.size() && lines[i] == kOpenSSHBeginMarker) begin = i;
    if (end == lines.size() && lines[i] == kOpenSSHEndMarker) end = i;
  }
  if (begin == lines.size() || end == lines.size() || end <= begin) {
    return base::fail(PrivateKeyParseError::of(Kind::unsupportedFormat));
  }
  std::size_t length = 0;
  for (std::size_t i = begin + 1; i < end; ++i) length += lines[i].size();
  std::string body;
  // With the full length reserved, appending does not reallocate. Otherwise pieces of the key text
  // would stay behind in freed buffers that the caller's wipe cannot reach.
  body.reserve(length);
  for (std::size_t i = begin + 1; i < end; ++i) body.append(lines[i]);
  return body;
}

std::optional<base::WipedBytes> decodeBody(const std::string& body) {
  auto decoded = base::base64Decode(body);
  if (!decoded) return std::nullopt;
  base::WipedBytes out(decoded->begin(), decoded->end());
  // The decoder's own buffer also holds the key and is cleared before it is freed.
  sodium_memzero(decoded->data(), decoded->size());
  return out;
}

// --- wire reading --------------------------------------------------------------------

// Reads uint32s and strings; the first overrun is remembered and every later read of a
// failed reader yields nothing.
class WireReader {
 public:
  explicit WireReader(Bytes data) : data_(data) {}

  std::uint32_t uint32() {
    if (error_) return 0;
    // The position never passes the end, so this subtraction cannot wrap around.
    if (data_.size() - at_ < 4) {
      error_ = PrivateKeyParseError::malformed(malformedDetail::truncatedUInt32);
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[at_++];
    return v;
  }
  std::uint64_t uint64() {
    // The high half is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    const std::uint64_t high = uint32();
    return (high << 32) | uint32();
  }
  // Returns a view into the input, not a copy, so the input must stay alive. An empty result may
  // be a valid empty string or a failure, and error() tells them apart. For example, a length of 5
  // with 2 bytes left records truncatedString.
  Bytes string() {
    const std::uint32_t n = uint32();
    if (error_) return {};
    if (n > data_.size() - at_) {
      error_ = PrivateKeyParseError::malformed(malformedDetail::truncatedString);
      return {};
    }
    const auto out = data_.subspan(at_, n);
    at_ += n;
    return out;
  }
  std::string text() {
    const auto b = string();
    return base::repairUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  bool skip(std::size_t n) {
    if (error_ || data_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }

  const std::optional<PrivateKeyParseError>& error() const { return error_; }
  bool atEnd() const { return at_ == data_.size(); }

 private:
  Bytes data_;
  std::size_t at_ = 0;
  std::optional<PrivateKeyParseError> error_;
};

std::string keyTypeOfBlob(Bytes blob, std::optional<PrivateKeyParseError>& error) {
  WireReader r(blob);
  auto type = r.text();
  // Overwritten on success too, so an older error does not linger.
  error = r.error();
  return type;
}

// --- building the library's key --------------------------------------------------------

// The SSH library reads keys from the same container: the private values are handed over
// in a canonical unencrypted file whose public halves are computed, not copied from the
// input, and every buffer of it is wiped afterwards.
std::optional<SSHPrivateKey> libraryKey(const base::WipedBytes& publicBlob,
                                        const base::WipedBytes& record) {
  const auto file = unencryptedKeyFile(publicBlob, record, {}, 0);
  std::string text = armour(file);
  // Declared after the text, so the wipe runs once the library has parsed it and before the string
  // is freed.
  base::WipeOnExit wipe(text);
  return SSHPrivateKey::fromOpenSSHText(text);
}

// Expects the reader just past the key type. A missing public key needs no check of its own, since
// the failure carries over to the check after the secret.
KeyResult<SSHPrivateKey> readEd25519Key(WireReader& r) {
  r.string();  // the public key: not compared with the private one
  const auto secret = r.string();
  if (r.error()) return base::fail(*r.error());
  if (secret.size() != 64)
    return base::fail(PrivateKeyParseError::malformed(malformedDetail::ed25519SecretSize));
  // The second half of the 64 bytes is ignored too; the public key computed from the seed takes
  // its place in both buffers below.
  const auto seed = secret.first(32);
  const auto publicKey = ed25519PublicKey(seed);
  if (!publicKey)
    return base::fail(PrivateKeyParseError::malformed(malformedDetail::ed25519SeedRejected));

  base::WipedBytes blob, record, fullSecret(seed.begin(), seed.end());
  fullSecret.insert(fullSecret.end(), publicKey->begin(), publicKey->end());
  appendString(blob, std::string_view("ssh-ed25519"));
  appendString(blob, *publicKey);
  appendString(record, std::string_view("ssh-ed25519"));
  appendString(record, *publicKey);
  appendString(record, std::span<const std::uint8_t>(fullSecret));
  auto key = libraryKey(blob, record);
  if (!key)
    return base::fail(PrivateKeyParseError::malformed(malformedDetail::ed25519SeedRejected));
  return std::move(*key);
}

// The scalar at the curve's width: leading zero bytes dropped while too long, zero bytes
// prepended while too short; one that stays too long is left as it is (and refused).
base::WipedBytes fixedWidthScalar(Bytes scalar, std::size_t width) {
  while (scalar.size() > width && scalar[0] == 0) scalar = scalar.subspan(1);
  // For P-256 the width is 32: a 33-byte value starting with 00 shrinks to 32 bytes, and a 31-byte
  // value gains one zero in front.
  base::WipedBytes out;
  if (scalar.size() < width) out.assign(width - scalar.size(), 0);
  out.insert(out.end(), scalar.begin(), scalar.end());
  return out;
}

// The curve comes from the key type alone. The curve name and point stored in the file are stepped
// over, and fresh ones are written for the library.
KeyResult<SSHPrivateKey> readECDSAKey(WireReader& r, const std::string& type, NISTCurve curve) {
  r.string();  // curve identifier and public point: not checked
  r.string();
  const auto stored = r.string();
  if (r.error()) return base::fail(*r.error());
  const std::string rejected = std::string(curveName(curve)) + " scalar rejected";
  const auto scalar = fixedWidthScalar(stored, scalarWidth(curve));
  const auto point = ecdsaPublicPoint(curve, scalar);
  if (!point) return base::fail(PrivateKeyParseError::malformed(rejected));

  base::WipedBytes blob, record;
  appendString(blob, type);
  appendString(blob, std::string_view(curveName(curve)));
  appendString(blob, std::span<const std::uint8_t>(*point));
  appendString(record, type);
  appendString(record, std::string_view(curveName(curve)));
  appendString(record, std::span<const std::uint8_t>(*point));
  // The scalar returns to mpint form here, after the fixed width needed for computing the point.
  appendString(record, std::span<const std::uint8_t>(mpint(scalar)));
  auto key = libraryKey(blob, record);
  if (!key) return base::fail(PrivateKeyParseError::malformed(rejected));
  return std::move(*key);
}

KeyResult<SSHPrivateKey> readKeyRecord(Bytes section, bool encrypted) {
  WireReader r(section);
  const std::uint32_t check1 = r.uint32();
  const std::uint32_t check2 = r.uint32();
  if (r.error()) return base::fail(*r.error());
  // The file stores the same number twice. Decrypting with the wrong key almost surely makes the
  // copies differ, so in an encrypted section a mismatch means a wrong passphrase, while in a
  // plain one it means damage.
  if (check1 != check2) {
    return base::fail(encrypted
                          ? PrivateKeyParseError::of(Kind::wrongPassphrase)
                          : PrivateKeyParseError::malformed(malformedDetail::checkintMismatch));
  }
  const std::string type = r.text();
  if (r.error()) return base::fail(*r.error());
  // The reader now stands at the first field after the type, where both key readers start. The
  // rest of the section, after the key's own fields, is not read.
  if (type == "ssh-ed25519") return readEd25519Key(r);
  if (type == "ecdsa-sha2-nistp256") return readECDSAKey(r, type, NISTCurve::p256);
  if (type == "ecdsa-sha2-nistp384") return readECDSAKey(r, type, NISTCurve::p384);
  if (type == "ecdsa-sha2-nistp521") return readECDSAKey(r, type, NISTCurve::p521);
  return base::fail(PrivateKeyParseError::unsupportedKeyType(type));
}

KeyResult<base::WipedBytes> decryptSection(const OpenSSHEnvelope& envelope,
                                           std::string_view passphrase) {
  if (envelope.kdfName != "bcrypt")
    return base::fail(PrivateKeyParseError::of(Kind::encryptedKeyUnsupported));
  // The options are a small wire record of their own: the salt as a string, then the number of
  // rounds.
  WireReader options(envelope.kdfOptions);
  const auto salt = options.string();
  const std::uint32_t rounds = options.uint32();
  if (options.error()) return base::fail(*options.error());
  auto plain = bcrypt::OpenSSHKeyCrypto::decrypt(envelope.cipherName, salt, rounds, passphrase,
                                                    envelope.privateSection);
  if (plain) return std::move(*plain);
  switch (plain.error().kind) {
    case bcrypt::CryptoErrorKind::unsupportedCipher:
      return base::fail(PrivateKeyParseError::of(Kind::encryptedKeyUnsupported));
    case bcrypt::CryptoErrorKind::roundsOutOfRange:
      return base::fail(PrivateKeyParseError::malformed(malformedDetail::roundsOutOfRange));
    // Leaves the switch for the wrongPassphrase result below.
    case bcrypt::CryptoErrorKind::decryptFailed:
      break;
  }
  return base::fail(PrivateKeyParseError::of(Kind::wrongPassphrase));
}

// --- certificates ----------------------------------------------------------------------

// How many public-key fields a certificate of this type carries before its serial.
std::optional<int> certificatePublicFields(std::string_view type) {
  constexpr std::string_view suffix = "-cert-v01@openssh.com";
  // A bare suffix with no key type in front is refused as well.
  if (type.size() <= suffix.size() || !type.ends_with(suffix)) return std::nullopt;
  const auto base = type.substr(0, type.size() - suffix.size());
  // An Ed25519 key is one field, an ECDSA key is a curve name and a point, and the sk- types add
  // an application string, hence 2 and 3 for them. A wrong count would shift each field read after
  // it.
  if (base == "ssh-ed25519") return 1;
  if (base == "ecdsa-sha2-nistp256" || base == "ecdsa-sha2-nistp384" ||
      base == "ecdsa-sha2-nistp521")
    return 2;
  if (base == "ssh-rsa") return 2;
  if (base == "ssh-dss") return 4;
  if (base == "sk-ssh-ed25519@openssh.com") return 2;
  if (base == "sk-ecdsa-sha2-nistp256@openssh.com") return 3;
  return std::nullopt;
}

// The blob holds exactly one certificate of the line's type, nothing after it.
bool isWholeCertificate(Bytes blob, std::string_view lineType) {
  WireReader r(blob);
  const std::string type = r.text();
  const auto fields = certificatePublicFields(type);
  // The field count may be absent, so this test must come before the loop that uses it.
  if (r.error() || type != lineType || !fields) return false;
  r.string();  // nonce
  // Numbers such as an RSA modulus have the same length prefix as strings, so string() steps over
  // them too.
  for (int i = 0; i < *fields; ++i) r.string();
  r.uint64();                              // serial
  r.uint32();                              // user or host certificate
  for (int i = 0; i < 2; ++i) r.string();  // key id, principals
  r.uint64();                              // valid after, before
  r.uint64();
  for (int i = 0; i < 5; ++i)
    r.string();  // critical options, extensions, reserved, CA key, signature
  // One check covers all the reads above, and atEnd() refuses bytes left after the signature.
  return !r.error() && r.atEnd();
}

bool libraryReadsCertificate(const std::string& base64, const std::string& type) {
  ssh_key key = nullptr;
  const int rc =
      ssh_pki_import_cert_base64(base64.c_str(), ssh_key_type_from_name(type.c_str()), &key);
  // Takes ownership at once, so each return below frees the key; a null pointer is not passed to
  // the deleter.
  std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> owned(key, ssh_key_free);
  if (rc != SSH_OK || !key) return false;
  // The list is narrower than the table of field counts: an ssh-dss certificate has a count there
  // but is refused here.
  switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_RSA_CERT01:
    case SSH_KEYTYPE_ECDSA_P256_CERT01:
    case SSH_KEYTYPE_ECDSA_P384_CERT01:
    case SSH_KEYTYPE_ECDSA_P521_CERT01:
    case SSH_KEYTYPE_ED25519_CERT01:
    case SSH_KEYTYPE_SK_ECDSA_CERT01:
    case SSH_KEYTYPE_SK_ED25519_CERT01:
      return true;
    default:
      return false;
  }
}

// Unlike trimmedLines, this treats line terminators as blanks at both ends and keeps those in the
// middle, which parseCertificate then looks for.
std::string_view trimAll(std::string_view text) {
  std::size_t start = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = codePointAt(text, i);
    if (!isSpace(cp) && !isLineTerminator(cp)) {
      if (!seen) start = i;
      seen = true;
      end = i + length;
    }
    i += length;
  }
  return seen ? text.substr(start, end - start) : std::string_view();
}

}  // namespace

std::string ParsedPrivateKey::keyType() const {
  return SSHPrivateKeyImporter::keyType(openSSHPublicKey);
}

KeyResult<OpenSSHEnvelope> SSHPrivateKeyImporter::readEnvelope(std::string_view text) {
  auto body = armourBody(text);
  if (!body) return base::fail(body.error());
  base::WipeOnExit wipeBody(*body);
  const auto data = decodeBody(*body);
  // Text that is not base64 counts as another format, whereas decoded data with the wrong magic
  // below counts as malformed.
  if (!data) return base::fail(PrivateKeyParseError::of(Kind::unsupportedFormat));
  const auto bytes = std::span<const std::uint8_t>(*data);
  // The size is tested first because the comparison reads the full length of the magic.
  if (bytes.size() < kOpenSSHKeyMagic.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kOpenSSHKeyMagic.size()) !=
          kOpenSSHKeyMagic) {
    return base::fail(PrivateKeyParseError::malformed(malformedDetail::badMagic));
  }
  WireReader r(bytes.subspan(kOpenSSHKeyMagic.size()));
  OpenSSHEnvelope envelope;
  envelope.cipherName = r.text();
  envelope.kdfName = r.text();
  const auto options = r.string();
  envelope.kdfOptions.assign(options.begin(), options.end());
  const std::uint32_t keys = r.uint32();
  // Must precede the count check: a failed read yields 0, which would be reported as a wrong key
  // count instead of truncation.
  if (r.error()) return base::fail(*r.error());
  if (keys != 1) return base::fail(PrivateKeyParseError::malformed(malformedDetail::keyCount));
  const auto blob = r.string();
  const auto section = r.string();
  if (r.error()) return base::fail(*r.error());
  // Copied because the section is a view into the decoded data, which ends with this function.
  envelope.privateSection.assign(section.begin(), section.end());
  std::optional<PrivateKeyParseError> blobError;
  const std::string type = keyTypeOfBlob(blob, blobError);
  if (blobError) return base::fail(*blobError);
  // Built from the public blob outside the private section, so it is available even for an
  // encrypted key. It is not compared with the private half.
  envelope.publicLine = publicLineFromBlob(type, blob);
  return envelope;
}

KeyResult<SSHPrivateKey> SSHPrivateKeyImporter::readPrivateSection(
    const OpenSSHEnvelope& envelope, std::optional<std::string_view> passphrase) {
  // A plain key ignores any passphrase given.
  if (envelope.cipherName == "none") return readKeyRecord(envelope.privateSection, false);
  // An empty passphrase counts as none. This comes before the cipher and key derivation are
  // examined, so even a file with an unsupported cipher first asks for a passphrase.
  if (!passphrase || passphrase->empty())
    return base::fail(PrivateKeyParseError::of(Kind::passphraseRequired));
  auto plain = decryptSection(envelope, *passphrase);
  if (!plain) return base::fail(plain.error());
  return readKeyRecord(*plain, true);
}

KeyResult<SSHPrivateKey> SSHPrivateKeyImporter::parse(std::string_view text,
                                                      std::optional<std::string_view> passphrase) {
  auto envelope = readEnvelope(text);
  if (!envelope) return base::fail(envelope.error());
  return readPrivateSection(*envelope, passphrase);
}

KeyResult<ParsedPrivateKey> SSHPrivateKeyImporter::parseWithPublicLine(
    std::string_view text, std::optional<std::string_view> passphrase) {
  auto envelope = readEnvelope(text);
  if (!envelope) return base::fail(envelope.error());
  auto key = readPrivateSection(*envelope, passphrase);
  if (!key) return base::fail(key.error());
  return ParsedPrivateKey{std::move(*key), envelope->publicLine};
}

// Needs no passphrase, as it does not open the private section; damage in there goes unnoticed
// until the key is parsed.
KeyResult<KeyInfo> SSHPrivateKeyImporter::info(std::string_view text) {
  auto envelope = readEnvelope(text);
  if (!envelope) return base::fail(envelope.error());
  return KeyInfo{envelope->publicLine, envelope->cipherName != "none"};
}

std::string SSHPrivateKeyImporter::keyType(std::string_view publicLine) {
  const std::size_t start = publicLine.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  // In " ssh-ed25519 AAAA" the type starts at 1 and the next space is at 12, giving 11 characters.
  // Without a second space the rest of the line is the type. Tabs do not separate.
  const std::size_t end = publicLine.find(' ', start);
  return std::string(publicLine.substr(start, end == std::string_view::npos ? end : end - start));
}

KeyResult<SSHCertificate> SSHPrivateKeyImporter::parseCertificate(std::string_view text) {
  const auto line = trimAll(text);
  if (line.empty()) return base::fail(PrivateKeyParseError::of(Kind::unsupportedFormat));
  const auto notACertificate = [] {
    return base::fail(PrivateKeyParseError::malformed(malformedDetail::notACertificate));
  };
  // One line: a key type, one run of blanks, the base64 blob, then an optional comment.
  for (char c : line) {
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return notACertificate();
  }
  const std::size_t typeEnd = line.find_first_of(" \t");
  if (typeEnd == std::string_view::npos) return notACertificate();
  // The line is trimmed, so something other than a blank must follow the first blank and this
  // search succeeds.
  const std::size_t blobStart = line.find_first_not_of(" \t", typeEnd);
  const std::size_t blobEnd = line.find_first_of(" \t", blobStart);
  const std::string type(line.substr(0, typeEnd));
  const std::string base64(
      line.substr(blobStart, blobEnd == std::string_view::npos ? blobEnd : blobEnd - blobStart));
  const auto blob = base::base64Decode(base64);
  // The order matters: the blob must have decoded before its fields are walked, and the library
  // sees only blobs whose layout and type already fit.
  if (!blob || !isWholeCertificate(*blob, type) || !libraryReadsCertificate(base64, type))
    return notACertificate();
  // Gets the whole trimmed line, including any comment after the blob.
  auto certificate = SSHCertificate::fromOpenSSHText(std::string(line));
  if (!certificate) return notACertificate();
  return std::move(*certificate);
}

}  // namespace corvanthel::ssh_engine

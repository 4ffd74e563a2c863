// Key slots: create, unlock, rewrap, change; the document's JSON; damaged documents;
// and the format checked against an independent reader and writer.

#include "vault-core/Crypto.h"
#include "vault-core/Keyslot.h"
#include "base/Base64.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace corvanthel::vault_core;

namespace {

// The smallest memory Argon2id accepts keeps every derivation here quick.
constexpr std::int64_t smallMem = 8;

// 1735787045 seconds after the Unix epoch is 2025-01-02T03:04:05Z, the text that the createdAt
// checks below expect, so the two must change together.
const corvanthel::base::SystemTime someTime = corvanthel::base::SystemTime(std::chrono::seconds(1735787045));

// The third argument is false so that the slot keeps smallMem; with true, create picks its own
// memory, at least 65536 KiB, and each test would take far longer.
corvanthel::vault_core::Keyslot::Created makeSlot(std::string_view passphrase) {
  return corvanthel::vault_core::Keyslot::create(passphrase, smallMem, false, someTime);
}

// Two lower-case digits for each byte, high half first, so 0x5A becomes "5a". The cross-checks
// compare this text directly with what the Python script prints.
std::string hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// A document sealed by hand, for slot contents that create never writes.
KeyslotFile handMadeSlot(std::string_view passphrase, ByteView masterKey, std::int64_t iterations) {
  // The salt must be 16 bytes long: unlock refuses one of 15, and these slots should differ from
  // created ones only in the key or the iteration count.
  const Bytes salt = corvanthel::vault_core::Crypto::randomBytes(16);
  // The file counts memory in KiB but deriveKey takes bytes, hence 8 * 1024 = 8192. The 32 bytes
  // asked for are the key length of XChaCha20-Poly1305. The result is used directly, so callers
  // must pass an iteration count that Argon2id accepts.
  auto kek = corvanthel::vault_core::Crypto::deriveKey(asBytes(passphrase), salt, iterations, smallMem * 1024, 32);
  // The key is sealed whatever its length, which is how a test gets a slot with a valid tag around
  // 0, 31 or 33 bytes.
  auto sealed = corvanthel::vault_core::Crypto::seal(masterKey, *kek);
  KeyslotFile file;
  file.version = 1;
  // Memory, iterations and salt must be the very values used for the derivation above; any
  // difference makes unlock derive another key and fail.
  file.kdf = {"argon2id", smallMem, iterations, 1, corvanthel::base::base64Encode(salt)};
  file.wrap = {"xchacha20-poly1305", corvanthel::base::base64Encode(sealed->nonce)};
  file.wrappedMasterKey = corvanthel::base::base64Encode(sealed->ciphertext);
  file.createdAt = "2025-01-02T03:04:05Z";
  return file;
}

TEST(Keyslot, CreatedSlotUnlocksWithItsPassphraseOnly) {
  auto [file, masterKey] = makeSlot("hunter2");
  EXPECT_EQ(masterKey.count(), 32);
  auto unlocked = corvanthel::vault_core::Keyslot::unlock("hunter2", file);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(*unlocked, masterKey);
  // A trailing space, a different case and an empty text each derive another wrapping key, so the
  // tag does not verify. Trimming or case folding anywhere in unlock would break these checks.
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("hunter2 ", file));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("Hunter2", file));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("", file));
}

TEST(Keyslot, CreatedDocumentCarriesTheWrittenValues) {
  auto [file, masterKey] = makeSlot("pw");
  EXPECT_EQ(file.version, 1);
  EXPECT_EQ(file.kdf.algo, "argon2id");
  EXPECT_EQ(file.kdf.memKiB, smallMem);
  EXPECT_EQ(file.kdf.iterations, 3);
  EXPECT_EQ(file.kdf.parallelism, 1);
  EXPECT_EQ(corvanthel::base::base64Decode(file.kdf.salt)->size(), 16u);
  EXPECT_EQ(file.wrap.algo, "xchacha20-poly1305");
  // XChaCha20 takes a 24-byte nonce, long enough to be drawn at random.
  EXPECT_EQ(corvanthel::base::base64Decode(file.wrap.nonce)->size(), 24u);
  // 48 bytes are the 32-byte master key followed by the 16-byte Poly1305 tag.
  EXPECT_EQ(corvanthel::base::base64Decode(file.wrappedMasterKey)->size(), 48u);
  EXPECT_EQ(file.createdAt, "2025-01-02T03:04:05Z");
  // The same passphrase gives a different master key the second time: the key is not derived from
  // the passphrase, which only wraps it.
  EXPECT_NE(makeSlot("pw").masterKey, masterKey);
}

// The two spellings look alike on screen but are 5 and 6 bytes long. Normalizing Unicode before
// the derivation would make the second one unlock and fail this test.
TEST(Keyslot, PassphrasesAreBytesAsEntered) {
  const std::string precomposed = "caf\xC3\xA9";   // e with acute accent, one code point
  const std::string combining = "cafe\xCC\x81";    // e followed by a combining acute accent
  auto slot = makeSlot(precomposed);
  EXPECT_TRUE(corvanthel::vault_core::Keyslot::unlock(precomposed, slot.file));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock(combining, slot.file));

  // An empty passphrase is a legal one: create accepts it, and unlock must not turn it away before
  // trying it.
  auto empty = makeSlot("");
  auto unlocked = corvanthel::vault_core::Keyslot::unlock("", empty.file);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(*unlocked, empty.masterKey);
}

// The four changed fields neither select an algorithm or a lane count nor enter the authenticated
// data, since otherwise the derived key or the tag would no longer match. Checking them is not the
// business of unlock.
TEST(Keyslot, UnexaminedFieldsDoNotMatter) {
  auto [file, masterKey] = makeSlot("pw");
  file.version = 2;
  file.kdf.algo = "scrypt";
  file.wrap.algo = "aes-gcm";
  file.kdf.parallelism = 4;
  auto unlocked = corvanthel::vault_core::Keyslot::unlock("pw", file);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(*unlocked, masterKey);
}

TEST(Keyslot, IterationsOfTheFileAreUsedAndChangeWritesThree) {
  const Bytes key(32, 0x5A);
  KeyslotFile file = handMadeSlot("pw", key, 4);
  auto unlocked = corvanthel::vault_core::Keyslot::unlock("pw", file);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->bytes(), key);
  // With 3 in place of 4 the derived key differs and the tag fails, which shows that unlock takes
  // the count from the file and not from a constant.
  file.kdf.iterations = 3;
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("pw", file));
  // The true count has to be back before the change, because changePassphrase first opens the slot
  // with the old passphrase.
  file.kdf.iterations = 4;

  // The old slot is opened with its own 4 iterations while the new one is written with 3, and the
  // wrapped key stays the same.
  auto changed = corvanthel::vault_core::Keyslot::changePassphrase("pw", "new", file);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->kdf.iterations, 3);
  EXPECT_EQ(corvanthel::vault_core::Keyslot::unlock("new", *changed)->bytes(), key);
}

TEST(Keyslot, ChangeKeepsKeyAndCreationButRenewsEverythingElse) {
  auto [file, masterKey] = makeSlot("old");
  auto changed = corvanthel::vault_core::Keyslot::changePassphrase("old", "new", file);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->createdAt, file.createdAt);
  EXPECT_EQ(changed->kdf.memKiB, file.kdf.memKiB);
  // A new salt gives a new wrapping key and the nonce is new as well, so the wrapped text differs
  // although the master key inside is unchanged.
  EXPECT_NE(changed->kdf.salt, file.kdf.salt);
  EXPECT_NE(changed->wrap.nonce, file.wrap.nonce);
  EXPECT_NE(changed->wrappedMasterKey, file.wrappedMasterKey);
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("old", *changed));
  auto unlocked = corvanthel::vault_core::Keyslot::unlock("new", *changed);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(*unlocked, masterKey);
  EXPECT_TRUE(corvanthel::vault_core::Keyslot::unlock("old", file)) << "the input document is left as it was";

  // A wrong old passphrase yields no document at all, so a caller cannot overwrite a good slot
  // with a useless one.
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::changePassphrase("wrong", "new", file));
  // The optional last argument is the new memory in KiB. Left out, as in the first change above,
  // the memory of the input file is kept.
  auto withMemory = corvanthel::vault_core::Keyslot::changePassphrase("old", "new", file, 16);
  ASSERT_TRUE(withMemory);
  EXPECT_EQ(withMemory->kdf.memKiB, 16);
}

// Unlike changePassphrase, rewrap needs no old passphrase: the caller already holds the master
// key. The given file supplies the creation time, and the memory too when none is passed.
TEST(Keyslot, RewrapSealsTheGivenKey) {
  auto [file, masterKey] = makeSlot("a");
  auto rewrapped = corvanthel::vault_core::Keyslot::rewrap(masterKey, "b", file, 16);
  ASSERT_TRUE(rewrapped);
  EXPECT_EQ(rewrapped->kdf.memKiB, 16);
  EXPECT_EQ(rewrapped->createdAt, file.createdAt);
  EXPECT_EQ(*corvanthel::vault_core::Keyslot::unlock("b", *rewrapped), masterKey);

  EXPECT_FALSE(corvanthel::vault_core::Keyslot::rewrap(masterKey, "b", file, 0)) << "memory libsodium refuses";
  // In bytes this is the largest 64-bit value times 1024, which would wrap round to -1024. The
  // overflow must be noticed before the number reaches the derivation.
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::rewrap(masterKey, "b", file, std::numeric_limits<std::int64_t>::max()))
      << "memory whose byte count overflows";
  // Memory and file are good here, so the length of the key is the only reason left to refuse.
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::rewrap(SecureBytes(Bytes(31, 1)), "b", file)) << "a 31-byte key";
}

// The passphrase is right in every case and each case changes one field of a good slot, so a
// refusal can come only from that change. The 24-byte nonce encodes to 32 characters without
// padding; dropping one leaves 31, which is not a whole number of Base64 groups.
TEST(Keyslot, DamagedOrImplausibleSlotsDoNotUnlock) {
  const auto good = makeSlot("pw").file;
  // 15 bytes encode to 20 characters without padding. The text is valid Base64, so it is the
  // length of the decoded salt that must be checked.
  const std::string salt15 = corvanthel::base::base64Encode(Bytes(15, 1));
  const std::string nonce23 = corvanthel::base::base64Encode(Bytes(23, 1));
  // One byte less than the 16-byte tag, so there is no room for a tag, let alone a key.
  const std::string short15 = corvanthel::base::base64Encode(Bytes(15, 1));
  std::string withLineBreak = good.wrappedMasterKey;
  // A decoder that skips white space would recover the original bytes and unlock the slot; this
  // case holds the decoder to strict Base64.
  withLineBreak.insert(8, "\n");
  // The 48 wrapped bytes take 64 characters. The first 44 are 11 whole groups and decode to 33
  // bytes, more than a tag, so a mere check for room for the tag does not catch this case.
  std::string truncatedWrap = good.wrappedMasterKey.substr(0, 44);  // still valid Base64
  // The lambdas capture nothing, which lets them convert to a plain function pointer; prepared
  // text reaches them through value instead of a capture.
  struct Case {
    const char* name;
    void (*damage)(KeyslotFile&, const std::string&);
    std::string value;
  } cases[] = {
      {"salt of 15 bytes", [](KeyslotFile& f, const std::string& v) { f.kdf.salt = v; }, salt15},
      {"nonce of 23 bytes", [](KeyslotFile& f, const std::string& v) { f.wrap.nonce = v; }, nonce23},
      {"wrapped key shorter than a tag",
       [](KeyslotFile& f, const std::string& v) { f.wrappedMasterKey = v; }, short15},
      {"line break in Base64",
       [](KeyslotFile& f, const std::string& v) { f.wrappedMasterKey = v; }, withLineBreak},
      {"truncated wrapped key",
       [](KeyslotFile& f, const std::string& v) { f.wrappedMasterKey = v; }, truncatedWrap},
      {"salt not Base64", [](KeyslotFile& f, const std::string&) { f.kdf.salt = "!!!!"; }, ""},
      {"nonce without padding",
       [](KeyslotFile& f, const std::string&) { f.wrap.nonce.pop_back(); }, ""},
      {"no iterations", [](KeyslotFile& f, const std::string&) { f.kdf.iterations = 0; }, ""},
      {"11 iterations", [](KeyslotFile& f, const std::string&) { f.kdf.iterations = 11; }, ""},
      {"negative memory", [](KeyslotFile& f, const std::string&) { f.kdf.memKiB = -8; }, ""},
      {"memory below 8 KiB", [](KeyslotFile& f, const std::string&) { f.kdf.memKiB = 4; }, ""},
      {"memory above 1 GiB",
       [](KeyslotFile& f, const std::string&) { f.kdf.memKiB = 1024 * 1024 + 1; }, ""},
      {"memory whose bytes overflow",
       [](KeyslotFile& f, const std::string&) {
         // A bound tested only after multiplying by 1024 would come too late, because the product
         // no longer fits into 64 bits.
         f.kdf.memKiB = std::numeric_limits<std::int64_t>::max();
       },
       ""},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one damage from hiding behind another.
    KeyslotFile damaged = good;
    c.damage(damaged, c.value);
    EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("pw", damaged)) << c.name;
  }
}

// These slots are sealed correctly, so the tag verifies and only the length of the opened key can
// cause the refusal. The 32-byte case shows that the hand-made slot is otherwise good, and that a
// single iteration is accepted.
TEST(Keyslot, SlotHoldingAKeyOfAnotherLengthDoesNotUnlock) {
  EXPECT_TRUE(corvanthel::vault_core::Keyslot::unlock("pw", handMadeSlot("pw", Bytes(32, 3), 1)));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("pw", handMadeSlot("pw", Bytes(31, 3), 1)));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("pw", handMadeSlot("pw", Bytes(33, 3), 1)));
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("pw", handMadeSlot("pw", Bytes{}, 1)));
}

// Here create ends the process instead of returning a failure, unlike rewrap, which returns
// nothing for the same memory. EXPECT_DEATH runs the call in a child process and looks for the
// message in its error output. GoogleTest runs suites named like this one before the others.
TEST(KeyslotDeathTest, CreationWithUnusableMemoryStops) {
  EXPECT_DEATH(corvanthel::vault_core::Keyslot::create("pw", 0, false, someTime), "KDF failed during keyslot creation");
}

// A memory of 0 would end the process without calibration, as the test above shows. Which of the
// three sizes, 64, 128 or 256 MiB, calibration settles on is left open here.
TEST(Keyslot, CalibratedCreationIgnoresTheGivenMemory) {
  auto [file, masterKey] = corvanthel::vault_core::Keyslot::create("pw", 0, true, someTime);
  EXPECT_TRUE(file.kdf.memKiB == 65536 || file.kdf.memKiB == 131072 || file.kdf.memKiB == 262144)
      << file.kdf.memKiB;
}

// --- the document text ---

TEST(KeyslotFile, EncodesPrettyWithSortedKeysAndReadsBack) {
  const auto file = makeSlot("pw").file;
  const std::string text = encodeKeyslotFile(file);
  // "algo" is listed twice, once for kdf and once for wrap. The keys are sorted within each
  // object, so the nested ones follow the name of their parent.
  const char* order[] = {"\"createdAt\"", "\"kdf\"",     "\"algo\"",   "\"iterations\"",
                         "\"memKiB\"",    "\"parallelism\"", "\"salt\"", "\"version\"",
                         "\"wrap\"",      "\"algo\"",    "\"nonce\"",  "\"wrappedMasterKey\""};
  std::size_t at = 0;
  for (const char* key : order) {
    auto found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after offset " << at << " in\n" << text;
    // Searching on from just past the last match makes the loop check order and not mere presence;
    // the second "algo" has to be found after "wrap".
    at = found + 1;
  }
  EXPECT_EQ(text.front(), '{');
  // This pins the exact layout: an indent of two spaces and a space on both sides of the colon.
  EXPECT_NE(text.find("\n  \"createdAt\" : \"2025-01-02T03:04:05Z\",\n"), std::string::npos) << text;
  auto decoded = decodeKeyslotFile(text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, file);
}

// The wrapped key decodes to just 3 bytes and still the document reads fine: reading checks
// structure and the bounds of the derivation, and leaves key material to unlock. The cases below
// replace exact pieces of this text, line break and indent included, so reformatting it breaks
// them.
std::string goodDocument() {
  return R"({"version": 1, "createdAt": "2025-01-02T03:04:05Z",
    "kdf": {"algo": "argon2id", "memKiB": 8, "iterations": 3, "parallelism": 1,
            "salt": "AAAAAAAAAAAAAAAAAAAAAA=="},
    "wrap": {"algo": "xchacha20-poly1305", "nonce": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    "wrappedMasterKey": "AAAA"})";
}

// Replaces the first match only. Text that is not found is reported and replace then throws
// std::out_of_range, so a case cannot pass by testing the unchanged document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Text that does not parse is notJson, a wrong structure or type is malformed, and sound JSON with
// unusable costs is kdfOutOfBounds. The bounds are probed one step outside: 7 and 1048577 KiB, 0
// and 11 iterations. The oversized version is 2^64 - 1, which fits an unsigned 64-bit number but
// not a signed one.
TEST(KeyslotFile, ReadingIsStrictAboutMembersAndTypes) {
  const std::string good = goodDocument();
  ASSERT_TRUE(decodeKeyslotFile(good).ok());
  struct Case {
    const char* name;
    std::string text;
    std::optional<KeyslotFileError> expected;  // nothing: reads fine
  } cases[] = {
      {"extra member ignored", replaced(good, "\"version\": 1", "\"version\": 1, \"extra\": [1]"),
       std::nullopt},
      {"extra member in kdf ignored", replaced(good, "\"memKiB\": 8", "\"memKiB\": 8, \"x\": null"),
       std::nullopt},
      {"missing createdAt",
       replaced(good, "\"createdAt\": \"2025-01-02T03:04:05Z\",", ""), KeyslotFileError::malformed},
      {"missing salt", replaced(good, ",\n            \"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\"", ""),
       KeyslotFileError::malformed},
      {"null nonce", replaced(good, "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"", "null"),
       KeyslotFileError::malformed},
      {"memory as text", replaced(good, "\"memKiB\": 8", "\"memKiB\": \"8\""),
       KeyslotFileError::malformed},
      {"memory as fraction", replaced(good, "\"memKiB\": 8", "\"memKiB\": 8.5"),
       KeyslotFileError::malformed},
      {"version beyond 64 bits", replaced(good, "\"version\": 1", "\"version\": 18446744073709551615"),
       KeyslotFileError::malformed},
      {"kdf not an object",
       replaced(good,
                "\"kdf\": {\"algo\": \"argon2id\", \"memKiB\": 8, \"iterations\": 3, \"parallelism\": 1,\n"
                "            \"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\"}",
                "\"kdf\": 1"),
       KeyslotFileError::malformed},
      {"wrap as a text", replaced(good, "\"wrap\": {\"algo\": \"xchacha20-poly1305\", \"nonce\": "
                                        "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}",
                                  "\"wrap\": \"x\""),
       KeyslotFileError::malformed},
      {"top level an array", "[" + good + "]", KeyslotFileError::malformed},
      {"truncated", good.substr(0, good.size() / 2), KeyslotFileError::notJson},
      {"empty", "", KeyslotFileError::notJson},
      {"memory too large", replaced(good, "\"memKiB\": 8", "\"memKiB\": 1048577"),
       KeyslotFileError::kdfOutOfBounds},
      {"memory too small", replaced(good, "\"memKiB\": 8", "\"memKiB\": 7"),
       KeyslotFileError::kdfOutOfBounds},
      {"too many iterations", replaced(good, "\"iterations\": 3", "\"iterations\": 11"),
       KeyslotFileError::kdfOutOfBounds},
      {"no iterations", replaced(good, "\"iterations\": 3", "\"iterations\": 0"),
       KeyslotFileError::kdfOutOfBounds},
  };
  for (const auto& c : cases) {
    auto read = decodeKeyslotFile(c.text);
    if (c.expected) {
      // ASSERT rather than EXPECT, because a document that reads fine has no error to look at
      // below.
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), *c.expected) << c.name;
      EXPECT_FALSE(message(read.error()).empty());
    } else {
      EXPECT_TRUE(read.ok()) << c.name;
    }
  }
}

// A top-level object is complete only with its last brace, so each shorter text must fail. This
// also means that the encoder may not end with a line break: the longest prefix would then be a
// whole document.
TEST(KeyslotFile, EveryTruncationOfARealDocumentIsRefused) {
  const std::string text = encodeKeyslotFile(makeSlot("pw").file);
  for (std::size_t n = 0; n < text.size(); ++n) {
    EXPECT_FALSE(decodeKeyslotFile(text.substr(0, n)).ok()) << n;
  }
}

// --- the format against a reader and writer that share no code with Keyslot ---

class KeyslotCrossCheck : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the tests can use the same file names
  // without meeting each other's files.
  testsupport::TempDir dir;
  // The script is taken from the source tree, which must therefore be present when the tests run.
  std::string script = (testsupport::sourceDir() / "src/vault-core/tests/keyslot_crosscheck.py").string();

  std::string path(const char* name) { return (dir.path() / name).string(); }
  // Binary mode and no added line end keep the passphrase file byte for byte what unlock is given.
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script starts.
  void writeFile(const std::string& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the script; its one line of output (the master key in hex).
  std::string run(const std::string& args) {
    // Error output is joined to the normal output so that a Python traceback shows up in the
    // failure message. A warning from the script would also end up in the returned text.
    auto result = testsupport::runCommand("/usr/bin/python3 '" + script + "' " + args + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // The line end of the printed key would otherwise spoil the comparison with hex.
    std::string out = result.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

// Non-ASCII letters, a space, a slash and quotes show that both sides use the raw UTF-8 bytes. The
// passphrase travels in a file, so the shell never has to quote it.
const std::string crossPassphrase = "p\xC3\xA4ss w\xC3\xB6rd / \"quoted\"";

TEST_F(KeyslotCrossCheck, IndependentReaderUnwrapsOurSlot) {
  auto [file, masterKey] = makeSlot(crossPassphrase);
  writeFile(path("keyslot.json"), encodeKeyslotFile(file));
  writeFile(path("pass"), crossPassphrase);
  EXPECT_EQ(run("unwrap '" + path("keyslot.json") + "' '" + path("pass") + "'"),
            hex(masterKey.bytes()));
}

TEST_F(KeyslotCrossCheck, SlotFromIndependentWriterUnlocks) {
  writeFile(path("pass"), crossPassphrase);
  // The script must run before the file is read, since it is what writes keyslot.json; its output
  // is the master key it sealed.
  const std::string expected =
      run("write '" + path("keyslot.json") + "' '" + path("pass") + "' 8");
  auto file = decodeKeyslotFile(readFile(path("keyslot.json")));
  ASSERT_TRUE(file.ok()) << readFile(path("keyslot.json"));
  auto masterKey = corvanthel::vault_core::Keyslot::unlock(crossPassphrase, *file);
  ASSERT_TRUE(masterKey);
  EXPECT_EQ(hex(masterKey->bytes()), expected);
  EXPECT_FALSE(corvanthel::vault_core::Keyslot::unlock("p\xC3\xA4ss w\xC3\xB6rd", *file));
}

}  // namespace

/*
 * Splits slash-separated paths into names and builds the other path helpers on that split, so
 * doubled and trailing slashes make no difference to them; joining is plain concatenation. Listed
 * names are ordered by a Unicode key made once per entry.
 */
#include "file-transfer/ProviderPaths.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/Utf8.h"

namespace corvanthel::file_transfer {

namespace {

// Empty pieces are skipped, so "//a/b/" gives "a" and "b", and "/" gives nothing. The views point
// into the caller's path, which must outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

// "/a/b/" gives "/a"; a single name or an empty path gives "/".
std::string parentPath(std::string_view path) {
  auto parts = pieces(path);
  if (parts.size() <= 1) return "/";
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    out += '/';
    out += parts[i];
  }
  return out;
}

std::string lastPathComponent(std::string_view path) {
  auto parts = pieces(path);
  return parts.empty() ? std::string() : std::string(parts.back());
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::vector<std::string> normalizedComponents(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view piece : pieces(path)) {
    if (piece == "..") {
      // At the top there is nothing to fold, so "/../a" gives "a", while "/a/./b/../c" gives "a"
      // and "c".
      if (!out.empty()) out.pop_back();
    } else if (piece != ".") {
      out.emplace_back(piece);
    }
  }
  return out;
}

std::string normalizedPath(std::string_view path) {
  std::string out;
  for (const auto& name : normalizedComponents(path)) out += "/" + name;
  return out.empty() ? "/" : out;
}

std::string decodeUTF8Text(std::string_view bytes) { return base::repairUtf8(bytes); }

std::string quotedName(std::string_view path) {
  return "\u201C" + decodeUTF8Text(lastPathComponent(path)) + "\u201D";
}

bool isSafeListedName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Comparing names instead of characters keeps "/ab" out of "/a". A folder of "/" has no names and
// so holds every path.
bool isSameOrInside(std::string_view path, std::string_view folder) {
  auto p = pieces(path);
  auto f = pieces(folder);
  if (f.size() > p.size()) return false;
  return std::equal(f.begin(), f.end(), p.begin());
}

std::string nameOrderKey(std::string_view name) {
  const std::string text = base::repairUtf8(name);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the order the same whatever language the machine is set to.
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(u, status);
    // If composing fails, the key stays the lower-cased text, so a name still gets a key.
    if (U_SUCCESS(status)) u = composed;
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

void sortDirectoriesFirst(std::vector<FileEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(nameOrderKey(entries[i].name), i);
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions, not entries, so that keys and entries stay matched by index while the
  // comparison reads both.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // When just one of the two is a folder, this is true exactly if that one is a, which puts it
    // first.
    if (entries[a].isDirectory != entries[b].isDirectory) return entries[a].isDirectory;
    return keys[a].first < keys[b].first;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  // Entries may be moved out only now, after the last comparison has read them.
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace corvanthel::file_transfer

/*
 * Splits a slash-separated path into its non-empty components and builds the bucket, key, prefix
 * and last name from that one list, so all four agree on which slashes count.
 */
#include "s3-engine/S3Path.h"

#include <vector>

namespace corvanthel::s3_engine::S3Path {
namespace {

// The views point into the caller's text, so they must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // With a trailing "/", start equals the size and one last empty round ends the loop.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> bucket(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  return std::string(parts.front());
}

// "/b//x/y/" gives "x/y".
std::string key(std::string_view path) {
  const auto parts = components(path);
  std::string out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) out.push_back('/');
    out += parts[i];
  }
  return out;
}

std::string prefix(std::string_view path) {
  std::string k = key(path);
  if (k.empty() || k.back() == '/') return k;
  return k + "/";
}

std::string name(std::string_view pathOrKey) {
  const auto parts = components(pathOrKey);
  return parts.empty() ? std::string() : std::string(parts.back());
}

}  // namespace corvanthel::s3_engine::S3Path

#pragma once
// File-manager paths over an object store: "/" is the list of buckets, "/b" a bucket,
// "/b/k/e/y" a key. Empty components (leading, doubled or trailing "/") are ignored.

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::s3_engine::S3Path {

// The first non-empty component, or nothing at the root.
std::optional<std::string> bucket(std::string_view path);
// The non-empty components after the bucket, joined with "/"; empty when there are none.
std::string key(std::string_view path);
// The key followed by "/", or empty when the key is empty.
std::string prefix(std::string_view path);
// The last non-empty component, or empty.
std::string name(std::string_view pathOrKey);

}  // namespace corvanthel::s3_engine::S3Path

#pragma once
// Provider paths: "/"-separated byte strings with "/" as the top; the helpers that split,
// join and normalise them, the ordering of listed names, and the check a listed name must
// pass before it becomes part of a local path.

#include <string>
#include <string_view>
#include <vector>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_transfer {

std::string parentPath(std::string_view path);
std::string lastPathComponent(std::string_view path);
std::string joinPath(std::string_view folder, std::string_view name);
// The path's names with "." dropped and ".." folded into the name before it (never above
// the top), and the one spelling they make: absolute, every "/" single, "/" for none.
std::vector<std::string> normalizedComponents(std::string_view path);
std::string normalizedPath(std::string_view path);

// The bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string decodeUTF8Text(std::string_view bytes);
// The item's last name as messages quote it: “name”, invalid UTF-8 replaced.
std::string quotedName(std::string_view path);

// A name from a remote listing may name a local item only when it holds no "/" and no
// NUL and is neither "." nor ".." (nor empty).
bool isSafeListedName(std::string_view name);

// Whether `path` is `folder` itself or lies below it (by whole components).
bool isSameOrInside(std::string_view path, std::string_view folder);

// The key names are ordered by: lower-cased, canonically composed UTF-8 (invalid bytes
// replaced first), compared byte by byte, which is scalar order.
std::string nameOrderKey(std::string_view name);
// Folders first, then by nameOrderKey; equal keys keep their order.
void sortDirectoriesFirst(std::vector<FileEntry>& entries);

}  // namespace corvanthel::file_transfer

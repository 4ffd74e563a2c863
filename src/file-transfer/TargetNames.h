#pragma once
// Where a copy goes when its target exists and the user keeps both files.

#include <string>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

// The target with " (n)" before its last extension: /d/report.pdf -> /d/report (1).pdf.
std::string keepBothPath(const std::string& path, int n = 1);

// The first of " (1)", " (2)", ... that does not exist on the destination, each
// candidate asked of the provider; fails when none of the first 9999 is free or when
// the provider cannot tell.
ProviderResult<std::string> freeKeepBothPath(const std::string& path, FileProvider& dest);

}  // namespace corvanthel::file_transfer

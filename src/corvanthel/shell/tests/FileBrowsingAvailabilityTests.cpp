/*
 * Checks the browsing answer for each listed connection kind: a protocol for ssh, ftp, ftps and
 * s3, where ftp and ftps share one, and a worded refusal for the others.
 */
#include "corvanthel/shell/FileBrowsingAvailability.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::shell;

TEST(FileBrowsingAvailability, EveryKindGivesTheAnswerOfTheTable) {
  const std::pair<ConnType, BrowseAvailability> cases[] = {
      {ConnType::ssh, BrowseSFTP{}},
      {ConnType::telnet, BrowseUnavailable{"telnet connections can't be browsed as files."}},
      {ConnType::localshell, BrowseUnavailable{"localshell connections can't be browsed as files."}},
      {ConnType::ftp, BrowseFTP{}},
      {ConnType::ftps, BrowseFTP{}},
      {ConnType::s3, BrowseS3{}},
      {ConnType::gdrive, BrowseUnavailable{"Google Drive support is coming soon."}},
  };
  for (const auto& [kind, expected] : cases) {
    // A mismatch does not stop the loop, so the kind is printed to tell the rows apart.
    EXPECT_EQ(fileBrowsingAvailability(kind), expected) << text(kind);
  }
}

}  // namespace

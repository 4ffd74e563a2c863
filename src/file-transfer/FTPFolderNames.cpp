/*
 * Remembers one folder listing, each new one replacing the last, and answers from it only when
 * folder and times fit.
 */
#include "file-transfer/FTPFolderNames.h"

#include "ftp-engine/FTPSizesAhead.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

std::optional<bool> FTPFolderNames::names(const std::string& path, Clock::time_point askedAt,
                                          Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // No value means "ask the server", unlike false, which says the listing lacks the name.
  if (!listing_ || listing_->folder != parentPath(path)) return std::nullopt;
  // Both limits are inclusive: a listing fetched exactly at askedAt still counts.
  if (listing_->fetchedAt < askedAt || now - listing_->fetchedAt > ftp_engine::FTPSizesAhead::kLifetime)
    return std::nullopt;
  return listing_->names.contains(lastPathComponent(path));
}

void FTPFolderNames::keep(std::string folder, std::set<std::string> names,
                          Clock::time_point fetchedAt) {
  std::lock_guard lock(mutex_);
  listing_ = Listing{std::move(folder), std::move(names), fetchedAt};
}

}  // namespace corvanthel::file_transfer

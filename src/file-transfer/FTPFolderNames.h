#pragma once
// The names of the folder the FTP provider listed last to learn whether an item in it
// exists, kept so that the questions asked ahead about its other items are answered from
// the same listing. An answer comes from it only when the listing was fetched after the
// question was asked and is younger than ftp::FTPSizesAhead::kLifetime; a question asked
// before the provider changed its path is dropped by the client (FTPSizesAhead::forget),
// so the item is asked again. Guarded by its own lock.

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace corvanthel::file_transfer {

class FTPFolderNames {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the kept listing names the item at `path`; nothing when it cannot tell.
  std::optional<bool> names(const std::string& path, Clock::time_point askedAt,
                            Clock::time_point now) const;
  void keep(std::string folder, std::set<std::string> names, Clock::time_point fetchedAt);

 private:
  struct Listing {
    std::string folder;
    std::set<std::string> names;
    Clock::time_point fetchedAt;
  };
  mutable std::mutex mutex_;
  std::optional<Listing> listing_;
};

}  // namespace corvanthel::file_transfer

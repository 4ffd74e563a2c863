#pragma once
// What the transfer benchmarks share: running jobs through a transfer engine as the file
// manager does, the folder their inputs and outputs live in, and shell helpers for the
// reference programs.

#include <filesystem>
#include <string>
#include <vector>

#include "file-transfer/TransferJob.h"

namespace transferbench {

// Runs the jobs through a queue of their own and fails unless every one completed.
void runJobs(std::vector<corvanthel::file_transfer::TransferJob> jobs);

// A copy of one file as a queued job (an existing target is overwritten).
corvanthel::file_transfer::TransferJob fileJob(const std::shared_ptr<corvanthel::file_transfer::FileProvider>& source,
                                  const std::string& sourcePath,
                                  const std::shared_ptr<corvanthel::file_transfer::FileProvider>& dest,
                                  const std::string& destPath, std::uint64_t size);

// A new folder for a benchmark's files: in memory when /dev/shm can be written, so that
// disk write-back left by one run does not land on the next; removed with the object.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& name);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file of `size` random bytes.
void makeRandomFile(const std::filesystem::path& file, std::uint64_t size);
// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text);
// Runs a shell command line and fails unless it exits with 0.
void runShell(const std::string& command);
void check(bool ok, const std::string& what);
// Whether two files hold the same bytes.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace transferbench

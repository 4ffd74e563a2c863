/*
 * Runs benchmark transfers through the real engine and prepares the files around them. Each
 * runJobs call builds its own engine and works the queue on the calling thread, then throws unless
 * every job completed. WorkFolder owns a directory for as long as the object lives.
 */
#include "file-transfer/bench/BenchJobs.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"

namespace transferbench {

using namespace corvanthel::file_transfer;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void runJobs(std::vector<TransferJob> jobs) {
  std::string lastError;
  EngineCallbacks callbacks;
  callbacks.onLog = [&](const std::string& line) {
    // These marks open the run's lines for a failure and a lost connection; the last such line
    // becomes the reason in the exception.
    if (line.rfind("\u2717", 0) == 0 || line.rfind("\u26a0", 0) == 0) lastError = line;
  };
  TransferEngine engine(runTransferJob, callbacks, [] { return std::chrono::steady_clock::now(); });
  engine.enqueue(std::move(jobs));
  engine.processQueue();
  for (const auto& job : engine.jobs()) {
    check(job.state == TransferState::completed,
          "a transfer did not complete: " + job.sourcePath +
              (lastError.empty() ? "" : " (" + lastError + ")"));
  }
}

TransferJob fileJob(const std::shared_ptr<FileProvider>& source, const std::string& sourcePath,
                    const std::shared_ptr<FileProvider>& dest, const std::string& destPath,
                    std::uint64_t size) {
  // Overwrite replaces a target that exists. With ask the job would end as skipped, as runJobs
  // sets no resolveConflict, and the check there would throw.
  return TransferJob(source, sourcePath, dest, destPath, size, ConflictPolicy::overwrite);
}

WorkFolder::WorkFolder(const std::string& name) {
  const bool inMemory =
      std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0;
  const std::filesystem::path top =
      inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  // The process id keeps benches running side by side apart; within one process, a second folder
  // of the same name would empty the first.
  path_ = top / ("corvanthel-bench-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  // Readable by the test server's account, which serves the inputs.
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

WorkFolder::~WorkFolder() {
  // Taking the error code keeps a failed removal from throwing out of the destructor, which would
  // end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void makeRandomFile(const std::filesystem::path& file, std::uint64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // Seeded by the name alone, so in one process files of equal name and size get equal contents in
  // any folder.
  std::mt19937_64 random(std::hash<std::string>{}(file.filename().string()));
  std::vector<std::uint64_t> block(1u << 17);  // 1 MiB
  for (std::uint64_t done = 0; done < size;) {
    const std::uint64_t n = std::min<std::uint64_t>(size - done, block.size() * 8);
    // Rounds up to whole words: for a last piece of 5 bytes, (n + 7) / 8 is 1, so one word is
    // drawn and 5 of its bytes are written.
    for (std::size_t i = 0; i < (n + 7) / 8; ++i) block[i] = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
  check(out.good(), "cannot write " + file.string());
  out.close();
  std::filesystem::permissions(file, std::filesystem::perms(0644));
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void runShell(const std::string& command) {
  check(std::system(command.c_str()) == 0, "failed: " + command);
}

bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b) {
  // cmp exits with 0 only for equal files, so a file that cannot be read also gives false.
  return std::system(
             ("cmp -s " + shellQuoted(a.string()) + " " + shellQuoted(b.string())).c_str()) == 0;
}

}  // namespace transferbench

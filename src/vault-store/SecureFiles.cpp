/*
 * Creates and checks the vault's folder and database file, and reads, replaces and removes whole
 * files, reporting failures as a StoreError with the path and the system's text. Descriptors are
 * held by FileDescriptor, so early returns close them. A replacement goes through writeAll, fsync,
 * close, rename and syncFolder in that order, and a failure before the rename leaves the target as
 * it was. The functions share no state but errno, which has to be read before another call changes
 * it.
 */
#include "vault-store/SecureFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace corvanthel::vault_store {
namespace {

// The default code is errno as it stands at the call, so call this straight after the failure or
// pass a saved value.
StoreError fileError(const std::filesystem::path& path, std::string_view what, int code = errno) {
  return {StoreErrorKind::fileSystem,
          std::string(what) + " " + path.string() + ": " + std::strerror(code)};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A write may take fewer bytes than asked: with 10 bytes and a write of 4, the view shrinks to 6
// and the loop goes on. An interrupted call is retried.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder's entries so that a rename lasts through a crash. A failure is ignored, as
// the new file is already in place.
void syncFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

Status makePrivateFolder(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) {
    return base::fail(StoreError{StoreErrorKind::fileSystem, "cannot create " + folder.string() +
                                                                 ": the path is not absolute"});
  }
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) {
    return base::fail(
        StoreError{StoreErrorKind::fileSystem,
                   "cannot create " + folder.parent_path().string() + ": " + error.message()});
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::fail(fileError(folder, "cannot create"));
  }
  // The mode is changed through a descriptor of the folder itself: a symbolic link in
  // its place is refused, never followed to change the mode of what it points to.
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // lstat can overwrite errno, so the reason the open failed is kept first.
    const int code = errno;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return base::fail(StoreError{StoreErrorKind::fileSystem,
                                   folder.string() + " is a symbolic link, not a folder"});
    }
    return base::fail(fileError(folder, code == ENOTDIR ? "not a folder" : "cannot open", code));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return base::fail(fileError(folder, "cannot read"));
  // The mask includes the set-id and sticky bits, so 0750 and 01700 are both brought back to 0700.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return base::fail(fileError(folder, "cannot protect"));
  }
  return base::Done{};
}

Status prepareDatabaseFile(const std::filesystem::path& path) {
  // O_EXCL makes the existence test and the creation one step, so a file that is already there is
  // not opened here.
  FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (created.get() >= 0) return base::Done{};
  if (errno != EEXIST) return base::fail(fileError(path, "cannot create"));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return base::fail(fileError(path, "cannot read"));
  if (!S_ISREG(info.st_mode)) return base::fail(fileError(path, "not a file", EISDIR));
  if (info.st_size == 0) {
    return base::fail(StoreError{StoreErrorKind::notADatabase, path.string() + " is empty"});
  }
  if ((info.st_mode & 0777) != 0600 && ::chmod(path.c_str(), 0600) != 0) {
    return base::fail(fileError(path, "cannot protect"));
  }
  return base::Done{};
}

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // For /v/keyslot.json the pattern is /v/.keyslot.json.XXXXXX, and mkostemp overwrites the six X
  // in place. Sharing the target's folder keeps the rename within one file system.
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) return base::fail(fileError(folder, "cannot write in"));
  const std::filesystem::path temporary = pattern;
  // The data has to reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  const int code = errno;
  // The release comes first so that the destructor does not close the same number again.
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = written && closed ? errno : code;
    ::unlink(temporary.c_str());
    return base::fail(fileError(path, "cannot write", failure));
  }
  syncFolder(folder);
  return base::Done{};
}

base::Result<std::string, StoreError> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(fileError(path, "cannot read"));
  std::ostringstream bytes;
  // An empty file gives an empty string, not an error.
  bytes << in.rdbuf();
  if (in.bad()) return base::fail(fileError(path, "cannot read"));
  return bytes.str();
}

base::Result<bool, StoreError> removeIfPresent(const std::filesystem::path& path) {
  // A symbolic link is removed itself, not what it points to.
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return base::fail(fileError(path, "cannot remove"));
}

}  // namespace corvanthel::vault_store

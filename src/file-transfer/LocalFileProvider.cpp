#include "file-transfer/LocalFileProvider.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

// What the read after a file's known end asks for.
constexpr std::size_t kEndProbeSize = 4096;
constexpr std::uint64_t kUnknownLength = UINT64_MAX;

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close itself worked.
  int release() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

FileEntry entryFor(const std::string& folder, const std::string& name, const struct stat& st) {
  FileEntry e;
  e.name = name;
  e.path = joinPath(folder, name);
  e.isDirectory = S_ISDIR(st.st_mode);
  e.isSymlink = S_ISLNK(st.st_mode);
  e.size = e.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  e.modified = Timestamp(std::chrono::seconds(st.st_mtim.tv_sec));
  e.posixPermissions = static_cast<std::uint16_t>(st.st_mode & 07777);
  return e;
}

// Every name of a folder but "." and "..".
ProviderResult<std::vector<std::string>> namesIn(const std::string& folder) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return posixFailure(errno);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* d = ::readdir(dir.get())) {
    std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  if (errno != 0) return posixFailure(errno);
  return names;
}

ProviderStatus writeAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixFailure(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return base::Done{};
}

// The failure of a write onto a name whose link it would have to follow.
FileProviderError linkRefusal(const std::string& path) {
  return FileProviderError::message(quotedName(path) +
                                    " is a symbolic link now; it is not written through.");
}

// Fails unless the open descriptor is a regular file (not a folder, device or pipe).
ProviderStatus regularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return posixFailure(errno);
  if (!S_ISREG(st.st_mode)) return posixFailure(EINVAL);
  return base::Done{};
}

// Whether the path is absolute and names every component once: no ".", "..", doubled or
// trailing "/". The kernel resolves such a path component by component as it stands.
bool isPlainAbsolute(const std::string& path, const std::vector<std::string>& parts) {
  return !parts.empty() && joined(parts, parts.size()) == path;
}

// The resolved form of a plain path whose folder resolves and whose last name is no link
// (or is not there): the folder resolved once, the name appended. Anything else (a link
// at the end, a folder that does not resolve) is left to the full walk.
std::optional<std::string> resolvedByFolder(const std::string& path,
                                            const std::vector<std::string>& parts) {
  if (!isPlainAbsolute(path, parts)) return std::nullopt;
  auto folder = realPath(joined(parts, parts.size() - 1));
  if (!folder) return std::nullopt;
  std::string item = joinPath(*folder, parts.back());
  struct stat st {};
  const bool plainItem = ::lstat(item.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno == ENOENT;
  if (!plainItem) return std::nullopt;
  return item;
}

}  // namespace

LocalFileProvider::LocalFileProvider(const std::string& root, bool confined)
    : root_(realPath(root).value_or(root)), confined_(confined) {}

std::string LocalFileProvider::label() const { return "Local \u2014 " + root_; }

std::string LocalFileProvider::resolvedPath(const std::string& path) {
  const auto parts = normalizedComponents(path);
  if (auto quick = resolvedByFolder(path, parts)) return *quick;
  if (auto real = realPath(path)) return *real;
  for (std::size_t keep = parts.size(); keep-- > 0;) {
    if (auto real = realPath(joined(parts, keep))) {
      std::string out = *real;
      for (std::size_t i = keep; i < parts.size(); ++i) out += "/" + parts[i];
      std::string single;
      for (char c : out) {
        if (c == '/' && !single.empty() && single.back() == '/') continue;
        single += c;
      }
      return single;
    }
  }
  return joined(parts, parts.size());
}

ProviderResult<std::string> LocalFileProvider::confine(std::string resolved) const {
  if (confined_ && !(resolved == root_ || resolved.starts_with(root_ + "/"))) {
    return providerFailure(FileProviderError::outsideRoot());
  }
  return resolved;
}

ProviderResult<std::string> LocalFileProvider::mapped(const std::string& path) const {
  return confine(resolvedPath(path));
}

ProviderResult<std::string> LocalFileProvider::located(const std::string& path) const {
  // Unconfined, the resolved form of a plain path names what the kernel reaches through
  // the path itself: there is nothing to check, so nothing is resolved.
  if (!confined_ && isPlainAbsolute(path, normalizedComponents(path))) return path;
  return mapped(path);
}

ProviderResult<std::string> LocalFileProvider::locatedItself(const std::string& path) const {
  // The kernel acts on a plain path's last name itself wherever it is told not to follow
  // it (lstat, O_NOFOLLOW), so unconfined such a path serves as it stands.
  if (!confined_ && isPlainAbsolute(path, normalizedComponents(path))) return path;
  return mappedItself(path);
}

ProviderResult<std::string> LocalFileProvider::mappedItself(const std::string& path) const {
  const auto parts = normalizedComponents(path);
  if (parts.empty()) return mapped("/");
  std::string folder = resolvedPath(joined(parts, parts.size() - 1));
  return confine(joinPath(folder, parts.back()));
}

ProviderResult<std::vector<FileEntry>> LocalFileProvider::list(const std::string& folder) {
  auto where = mapped(folder);
  if (!where) return providerFailure(where.error());
  auto names = namesIn(*where);
  if (!names) return providerFailure(names.error());
  std::vector<FileEntry> entries;
  entries.reserve(names->size());
  for (const auto& name : *names) {
    struct stat st {};
    if (::lstat(joinPath(*where, name).c_str(), &st) != 0) return posixFailure(errno);
    entries.push_back(entryFor(*where, name, st));
  }
  sortDirectoriesFirst(entries);
  return entries;
}

ProviderStatus LocalFileProvider::createDirectory(const std::string& path) {
  // A link at the name is taken as it is (mkdir fails on it), never resolved to a
  // folder made where it points.
  auto where = mappedItself(path);
  if (!where) return providerFailure(where.error());
  if (::mkdir(where->c_str(), 0777) != 0) return posixFailure(errno);
  return base::Done{};
}

ProviderStatus LocalFileProvider::deleteEntry(const FileEntry& entry) {
  auto where = mappedItself(entry.path);
  if (!where) return providerFailure(where.error());
  struct stat st {};
  if (::lstat(where->c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Done{};
    return posixFailure(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(where->c_str()) != 0 && errno != ENOENT) return posixFailure(errno);
    return base::Done{};
  }
  // remove_all removes links as links and never descends through them.
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(*where), error);
  if (error && error.value() != ENOENT) return posixFailure(error.value());
  return base::Done{};
}

ProviderStatus LocalFileProvider::rename(const std::string& from, const std::string& to) {
  auto source = mappedItself(from);
  if (!source) return providerFailure(source.error());
  auto target = mappedItself(to);
  if (!target) return providerFailure(target.error());
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) {
    return base::Done{};
  }
  if (errno != EINVAL && errno != ENOSYS) return posixFailure(errno);
  // A file system without the no-replace flag: check first, then move.
  struct stat st {};
  if (::lstat(target->c_str(), &st) == 0) return posixFailure(EEXIST);
  if (::rename(source->c_str(), target->c_str()) != 0) return posixFailure(errno);
  return base::Done{};
}

ProviderStatus LocalFileProvider::setPermissions(const std::string& path, std::uint16_t mode) {
  auto where = mapped(path);
  if (!where) return providerFailure(where.error());
  if (::chmod(where->c_str(), mode & 07777) != 0) return posixFailure(errno);
  return base::Done{};
}

ProviderResult<bool> LocalFileProvider::exists(const std::string& path) {
  auto where = locatedItself(path);
  if (!where) return false;
  struct stat st {};
  return ::lstat(where->c_str(), &st) == 0;
}

bool LocalFileProvider::isSymbolicLink(const std::string& path) {
  auto where = locatedItself(path);
  struct stat st {};
  return where && ::lstat(where->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ProviderResult<std::string> LocalFileProvider::fileIdentity(const std::string& path) {
  const auto identity = [](const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  };
  struct stat st {};
  auto where = located(path);
  if (where && ::stat(where->c_str(), &st) == 0) return identity(st);
  const ProviderError failure = where ? ProviderError(PosixError{errno}) : where.error();
  // A link whose target is missing (or outside the root) is a name of its own, the same
  // as no other file: a write there replaces the link.
  auto itself = locatedItself(path);
  if (itself && ::lstat(itself->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return identity(st);
  return providerFailure(failure);
}

ProviderStatus LocalFileProvider::createNewFile(const std::string& path) {
  auto where = mappedItself(path);
  if (!where) return providerFailure(where.error());
  Fd fd(::open(where->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return providerFailure(alreadyExistsError(path));
    return posixFailure(errno);
  }
  if (::close(fd.release()) != 0) return posixFailure(errno);
  return base::Done{};
}

ProviderStatus LocalFileProvider::read(const std::string& path, std::uint64_t offset,
                                       const ChunkConsumer& onChunk,
                                       const CancellationToken& cancel) {
  auto where = located(path);
  if (!where) return providerFailure(where.error());
  Fd fd(::open(where->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return posixFailure(errno);
  if (offset != 0 && ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return posixFailure(errno);
  // Chunks are cut to what the file held when it was opened, so that a small file costs a
  // small buffer; a file that grew since is read on in whole chunks until its end.
  std::uint64_t left = kUnknownLength;
  if (struct stat st{}; ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
    left = static_cast<std::uint64_t>(st.st_size) > offset ? st.st_size - offset : 0;
  for (;;) {
    const bool probe = left == 0;  // the end is due: this read should find nothing
    Bytes chunk(probe ? kEndProbeSize : std::min<std::uint64_t>(left, kReadChunkSize));
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixFailure(errno);
    }
    if (n == 0) return base::Done{};
    if (cancel.isCancelled()) return providerFailure(Cancelled{});
    chunk.resize(static_cast<std::size_t>(n));
    if (probe) left = kUnknownLength;  // it grew
    else if (left != kUnknownLength) left -= std::min<std::uint64_t>(left, chunk.size());
    if (!onChunk(std::move(chunk))) return base::Done{};
  }
}

ProviderResult<base::UniqueFd> LocalFileProvider::openForWrite(const std::string& path,
                                                                std::uint64_t offset) const {
  auto where = locatedItself(path);
  if (!where) return providerFailure(where.error());
  const char* name = where->c_str();
  if (offset != 0) {
    base::UniqueFd fd(::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno == ELOOP ? providerFailure(linkRefusal(path)) : posixFailure(errno);
    if (auto regular = regularFile(fd.get()); !regular) return providerFailure(regular.error());
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return posixFailure(errno);
    return fd;
  }
  // Each turn changes one thing at most; a name that changed under it is looked at again.
  for (int turn = 0; turn < 8; ++turn) {
    base::UniqueFd created(::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (created.valid()) return created;
    if (errno != EEXIST) return posixFailure(errno);
    struct stat st {};
    if (::lstat(name, &st) != 0) {
      if (errno == ENOENT) continue;
      return posixFailure(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // The link itself is replaced; what it points to is never opened.
      if (::unlink(name) != 0 && errno != ENOENT) return posixFailure(errno);
      continue;
    }
    if (!S_ISREG(st.st_mode)) return posixFailure(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    base::UniqueFd existing(::open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (existing.valid()) {
      if (auto regular = regularFile(existing.get()); !regular) return providerFailure(regular.error());
      return existing;
    }
    if (errno != ELOOP && errno != ENOENT) return posixFailure(errno);
  }
  return providerFailure(FileProviderError::message(
      quotedName(path) + " kept changing while it was opened for writing."));
}

ProviderStatus LocalFileProvider::write(const std::string& path, std::uint64_t offset,
                                        const ChunkProducer& nextChunk,
                                        const CancellationToken& cancel) {
  auto opened = openForWrite(path, offset);
  if (!opened) return providerFailure(opened.error());
  Fd fd(opened->release());
  for (;;) {
    ProducedChunk next = nextChunk();
    if (!next.hasData()) break;
    if (cancel.isCancelled()) return providerFailure(Cancelled{});
    if (auto written = writeAll(fd.get(), next.bytes); !written) return written;
  }
  // A failing close can be the first word of a full disk.
  if (fd.release() != 0) return posixFailure(errno);
  return base::Done{};
}

ProviderStatus LocalFileProvider::replaceContents(const std::string& path,
                                                  const ChunkProducer& nextChunk,
                                                  const CancellationToken& cancel) {
  // A link the editor opened stays a link: its target gets the new content (the editor
  // makes sure it is still the file it loaded). A new file never goes through one.
  auto where = mapped(path);
  if (!where) return providerFailure(where.error());
  struct stat old {};
  if (::stat(where->c_str(), &old) != 0) {
    if (errno == ENOENT) return write(path, 0, nextChunk, cancel);
    return posixFailure(errno);
  }
  if (!S_ISREG(old.st_mode) || old.st_nlink > 1)
    return providerFailure(FileProviderError::unsupported());

  const std::string folder = parentPath(*where);
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp = joinPath(folder, siblingTempName(lastPathComponent(*where)));
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) {
      // A folder we may not create in still lets the file itself be written.
      if (errno == EACCES || errno == EPERM || errno == EROFS)
        return providerFailure(FileProviderError::unsupported());
      return posixFailure(errno);
    }
  }
  if (raw < 0) return posixFailure(EEXIST);
  Fd fd(raw);
  auto discard = [&](ProviderStatus outcome) {
    ::unlink(temp.c_str());
    return outcome;
  };
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
    return discard(providerFailure(FileProviderError::unsupported()));
  if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return discard(posixFailure(errno));
  for (;;) {
    ProducedChunk next = nextChunk();
    if (next.state == ProducedChunk::State::aborted) return discard(providerFailure(Cancelled{}));
    if (!next.hasData()) break;
    if (cancel.isCancelled()) return discard(providerFailure(Cancelled{}));
    if (auto written = writeAll(fd.get(), next.bytes); !written) return discard(written);
  }
  // On the disk before the name points at it, so a crash leaves one whole file or the other.
  if (::fsync(fd.get()) != 0) return discard(posixFailure(errno));
  if (fd.release() != 0) return discard(posixFailure(errno));
  if (::rename(temp.c_str(), where->c_str()) != 0) return discard(posixFailure(errno));
  return base::Done{};
}

std::optional<std::uint64_t> LocalFileProvider::fileSize(const std::string& path) {
  auto where = located(path);
  if (!where) return std::nullopt;
  struct stat st {};
  if (::stat(where->c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> LocalFileProvider::freeSpace(const std::string& path) {
  auto where = located(path);
  if (!where) return std::nullopt;
  struct statvfs vfs {};
  if (::statvfs(where->c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

ProviderResult<std::uint64_t> LocalFileProvider::folderSize(const std::string& folder,
                                                            const CancellationToken& cancel) {
  auto where = mapped(folder);
  if (!where) return providerFailure(where.error());
  std::uint64_t total = 0;
  std::uint64_t items = 0;
  std::vector<std::string> pending{*where};
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    auto names = namesIn(dir);
    if (!names) return providerFailure(names.error());
    for (const auto& name : *names) {
      if (++items % 256 == 0 && cancel.isCancelled()) return providerFailure(Cancelled{});
      const std::string child = joinPath(dir, name);
      struct stat st {};
      if (::lstat(child.c_str(), &st) != 0) return posixFailure(errno);
      if (S_ISDIR(st.st_mode))
        pending.push_back(child);
      else if (S_ISREG(st.st_mode))
        total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  if (cancel.isCancelled()) return providerFailure(Cancelled{});
  return total;
}

}  // namespace corvanthel::file_transfer

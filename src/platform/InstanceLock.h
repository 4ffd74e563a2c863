#pragma once
// The claim a process lays on a vault folder for as long as it runs, so that two starts of
// the application never hold one vault at once. The lock file names the process that holds
// it: a lock whose process has ended (killed, crashed, the machine switched off) holds
// nothing and is taken over; a lock of a running process is never taken, however old.

#include <QLockFile>
#include <QString>
#include <memory>

#include "base/Result.h"

namespace corvanthel::platform {

struct InstanceLockError {
  enum class Kind {
    heldByAnother,  // a running process holds the lock
    cannotLock,     // the lock file could not be written (permissions, a full disk)
  };
  Kind kind = Kind::cannotLock;
  QString path;
};

class InstanceLock {
 public:
  // Takes the lock at `path` without waiting; its folder must exist.
  static base::Result<std::unique_ptr<InstanceLock>, InstanceLockError> claim(const QString& path);

  // Releases the lock (the file goes).
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(const QString& path);

  QLockFile file_;
};

}  // namespace corvanthel::platform

#include "platform/InstanceLock.h"

namespace corvanthel::platform {

InstanceLock::InstanceLock(const QString& path) : file_(path) {
  // The holder runs for days: only a process that no longer runs gives the lock up, never
  // the file's age.
  file_.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() { file_.unlock(); }

base::Result<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::claim(
    const QString& path) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock(path));
  if (lock->file_.tryLock(0)) return lock;
  const auto kind = lock->file_.error() == QLockFile::LockFailedError
                        ? InstanceLockError::Kind::heldByAnother
                        : InstanceLockError::Kind::cannotLock;
  return base::fail(InstanceLockError{kind, path});
}

}  // namespace corvanthel::platform

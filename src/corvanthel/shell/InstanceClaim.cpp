/*
 * Settles in claimSupportFolder() which process runs: it makes the folder, tries the lock, asks a
 * living holder to show its window, and tries the lock once more. The lock alone decides who owns
 * the folder; the socket only carries the request.
 */
#include "corvanthel/shell/InstanceClaim.h"

#include <sys/un.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include "vault-store/SecureFiles.h"

namespace corvanthel::shell {
namespace {

QString pathText(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

InstanceClaim refused(QString problem) {
  InstanceClaim claim;
  claim.problem = std::move(problem);
  return claim;
}

// Has three outcomes: an empty optional when another process holds the lock, so that the caller
// may talk to it; a refusal when locking failed otherwise; else a holder claim, with or without a
// server.
std::optional<InstanceClaim> hold(const QString& lockPath, const QString& socketPath) {
  auto lock = platform::InstanceLock::claim(lockPath);
  if (!lock) {
    if (lock.error().kind == platform::InstanceLockError::Kind::heldByAnother) return std::nullopt;
    return refused(QStringLiteral("Corvanthel cannot start: the lock file %1 cannot be written.")
                       .arg(lockPath));
  }
  InstanceClaim claim;
  claim.kind = InstanceClaim::Kind::holder;
  claim.lock = std::move(*lock);
  claim.server = std::make_unique<platform::InstanceServer>();
  if (auto problem = claim.server->listen(socketPath)) {
    // The vault is this process's all the same; only a later start cannot reach it.
    qWarning("Corvanthel cannot serve %s (%s): a later start will not find this window",
             qUtf8Printable(socketPath), qUtf8Printable(*problem));
    claim.server.reset();
  }
  return claim;
}

}  // namespace

QString instanceSocketPath(const std::filesystem::path& supportDirectory) {
  const std::filesystem::path beside = supportDirectory / "instance.socket";
  // Linux gives sun_path 108 bytes, and the strict comparison keeps one for the closing zero: a
  // path of 107 bytes fits, one of 108 does not.
  if (std::string_view(beside.c_str()).size() < sizeof(sockaddr_un::sun_path)) {
    return pathText(beside);
  }
  // The holder and later starts must arrive at the same name, so the digest comes from nothing but
  // the path's bytes, cut to 16 hex digits to stay short.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(supportDirectory.c_str()), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
         QStringLiteral("/corvanthel-%1.socket").arg(QString::fromLatin1(digest));
}

InstanceClaim claimSupportFolder(const std::filesystem::path& supportDirectory) {
  // Comes first because the lock file lies inside this folder.
  if (auto folder = vault_store::makePrivateFolder(supportDirectory); !folder) {
    return refused(QStringLiteral("Corvanthel cannot start: %1")
                       .arg(QString::fromStdString(folder.error().message())));
  }
  const QString lockPath = pathText(supportDirectory / "instance.lock");
  const QString socketPath = instanceSocketPath(supportDirectory);
  if (auto claim = hold(lockPath, socketPath)) return std::move(*claim);
  if (platform::askToRaise(socketPath, kHandOverLimit)) {
    InstanceClaim claim;
    claim.kind = InstanceClaim::Kind::handedOver;
    return claim;
  }
  // The holder may have ended meanwhile, and then its lock is free.
  if (auto claim = hold(lockPath, socketPath)) return std::move(*claim);
  return refused(QStringLiteral(
      "Corvanthel is already running, but it did not answer the request to show its window."));
}

}  // namespace corvanthel::shell

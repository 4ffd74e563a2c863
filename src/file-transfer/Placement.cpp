/*
 * Decides whether a copy or move would land on its source or inside it, going from the cheapest
 * test to the dearest. Stores of different origin are settled at once, then the path texts are
 * compared, and only then are the stores asked for identities. A store's failure is passed on as
 * an error, never read as `elsewhere`.
 */
#include "file-transfer/Placement.h"

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

// Whether `folder` of the store, or a folder above it, is the source folder itself.
ProviderResult<bool> liesInside(FileProvider& store, std::string folder,
                                const std::string& sourceIdentity) {
  for (;;) {
    auto identity = store.fileIdentity(folder);
    if (!identity) return providerFailure(identity.error());
    if (*identity == sourceIdentity) return true;
    const std::string above = parentPath(folder);
    // The climb ends at the top, where the parent is the folder itself or empty.
    if (above == folder || above.empty()) return false;
    folder = above;
  }
}

}  // namespace

Placement placementByText(const FileProvider& source, const std::string& sourcePath,
                          bool isFolder, const FileProvider& dest, const std::string& target) {
  if (source.origin() != dest.origin()) return Placement::elsewhere;
  // Equality is tested before containment, so a folder onto itself is reported as ontoItself.
  if (normalizedPath(target) == normalizedPath(sourcePath)) return Placement::ontoItself;
  if (isFolder && isSameOrInside(target, sourcePath)) return Placement::intoItself;
  return Placement::elsewhere;
}

ProviderResult<Placement> placementOf(FileProvider& source, const std::string& sourcePath,
                                      bool isFolder, FileProvider& dest,
                                      const std::string& target, bool targetExists) {
  if (source.origin() != dest.origin()) return Placement::elsewhere;
  if (auto byText = placementByText(source, sourcePath, isFolder, dest, target);
      byText != Placement::elsewhere)
    return byText;
  if (targetExists) {
    auto itself = isSameFile(source, sourcePath, dest, target);
    if (!itself) return providerFailure(itself.error());
    if (*itself) return Placement::ontoItself;
  }
  if (!isFolder) return Placement::elsewhere;
  auto sourceIdentity = source.fileIdentity(sourcePath);
  if (!sourceIdentity) return providerFailure(sourceIdentity.error());
  // The walk starts at the target's parent, as the target may not exist yet. With /link pointing
  // to the source folder /a, the target /link/x/a is checked at /link/x, then at /link, which
  // matches.
  auto inside = liesInside(dest, parentPath(target), *sourceIdentity);
  if (!inside) return providerFailure(inside.error());
  return *inside ? Placement::intoItself : Placement::elsewhere;
}

FileProviderError placementRefusal(Placement placement, const std::string& sourcePath, bool move) {
  const std::string verb = move ? "moved" : "copied";
  // Every placement but intoItself gets the "onto itself" wording, `elsewhere` included.
  const char* where = placement == Placement::intoItself ? " into itself." : " onto itself.";
  return FileProviderError::message(quotedName(sourcePath) + " can't be " + verb + where);
}

}  // namespace corvanthel::file_transfer

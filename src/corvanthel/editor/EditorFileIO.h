#pragma once
// The file work of an editor tab, run on a worker: reading a whole file under a size
// cap and saving new bytes so that a failed save leaves the old file whole where the
// provider allows it, and the words for what went wrong.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/editor/TextFile.h"
#include "base/Result.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::editor {

struct EditorFailure {
  bool cancelled = false;
  QString message;
};

// Reads and decodes the whole file; a file over `maxBytes` (by its listed size, or once
// the read passes it) is refused without reading the rest.
base::Result<TextFile, EditorFailure> readTextFile(file_transfer::FileProvider& provider,
                                                   const std::string& path, std::uint64_t maxBytes,
                                                   const file_transfer::CancellationToken& cancel);

// The file `path` leads to now (links followed), as the store tells it; nothing where it
// cannot. Taken after each load and save, so that a save knows whether a link at the path
// still leads to the file the editor holds.
std::optional<std::string> heldFileIdentity(file_transfer::FileProvider& provider,
                                            const std::string& path);

// Writes the bytes as the whole file: beside it and over it where the provider can, in
// place otherwise (then a failure says the file may be incomplete). Through a symbolic
// link at the path only while it leads to `held`, the file last loaded or saved: a link
// put there since, or turned to another file, is refused and nothing is written.
base::Status<EditorFailure> writeTextFile(file_transfer::FileProvider& provider,
                                          const std::string& path, const std::string& bytes,
                                          const std::optional<std::string>& held);

// The status text of a provider failure while loading or saving.
QString loadFailureText(const file_transfer::ProviderError& error);
QString saveFailureText(const file_transfer::ProviderError& error);

}  // namespace corvanthel::editor

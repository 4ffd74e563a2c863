/*
 * Loads a whole text file through a file provider under a byte cap, and saves edited bytes back
 * through the same interface. A save first asks the provider to replace the contents and falls
 * back to writing in place only where that is unsupported. The identity from `heldFileIdentity`
 * links loading and saving: the caller keeps it and passes it to `writeTextFile`, which compares
 * it before going through a link.
 */
#include "corvanthel/editor/EditorFileIO.h"

#include <QObject>

#include "corvanthel/shell/ByteCounts.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::editor {

namespace {

using file_transfer::FileProviderError;
using file_transfer::ProviderError;

// Empty for an error that is not a FileProviderError, which lets the caller add its own sentence
// for loading or saving.
std::optional<QString> providerText(const ProviderError& error) {
  const auto* own = error.as<FileProviderError>();
  if (!own) return std::nullopt;
  if (own->kind() == FileProviderError::Kind::message) return QString::fromStdString(own->text());
  return QString::fromStdString(own->errorDescription());
}

QString tooLargeText(std::uint64_t size, std::uint64_t cap) {
  return QObject::tr(
             "This file is too large to open in the editor (%1; the editor opens files "
             "up to %2).")
      .arg(shell::byteCountText(size), shell::byteCountText(cap));
}

QString notWholeText(std::uint64_t read, std::uint64_t size) {
  return QObject::tr("Couldn't read this file whole (%1 of %2 arrived). Try opening it again.")
      .arg(shell::byteCountText(read), shell::byteCountText(size));
}

QString grewTooLargeText(std::uint64_t cap) {
  return QObject::tr("This file is too large to open in the editor (more than %1).")
      .arg(shell::byteCountText(cap));
}

// Hands the bytes over in one chunk.
file_transfer::ChunkProducer wholeBytes(const std::string& bytes) {
  // Keeps a reference to `bytes`, so the string must outlive the producer. The first call hands
  // out everything and later calls report the end, so a producer serves one attempt; empty text
  // still gives one chunk of zero bytes.
  return [&bytes, handedOut = false]() mutable {
    if (handedOut) return file_transfer::ProducedChunk::end();
    handedOut = true;
    return file_transfer::ProducedChunk::data(file_transfer::Bytes(bytes.begin(), bytes.end()));
  };
}

}  // namespace

QString loadFailureText(const ProviderError& error) {
  return providerText(error).value_or(QObject::tr("Couldn't open this file."));
}

QString saveFailureText(const ProviderError& error) {
  return providerText(error).value_or(QObject::tr("Couldn't save this file."));
}

base::Result<TextFile, EditorFailure> readTextFile(file_transfer::FileProvider& provider,
                                                   const std::string& path, std::uint64_t maxBytes,
                                                   const file_transfer::CancellationToken& cancel) {
  // Without a listed size the read still goes ahead, held only by the cap in the callback, and the
  // check for a whole file is skipped.
  const auto size = provider.fileSize(path);
  if (size && *size > maxBytes) return base::fail(EditorFailure{false, tooLargeText(*size, maxBytes)});
  std::string bytes;
  bool overCap = false;
  auto status = provider.read(
      path, 0,
      [&](file_transfer::Bytes chunk) {
        // Tested before appending, so `bytes` never passes the cap: with a cap of 10 and 8 bytes
        // held, a chunk of 2 fits and a chunk of 3 stops the read.
        if (bytes.size() + chunk.size() > maxBytes) {
          overCap = true;
          return false;
        }
        bytes.append(chunk.begin(), chunk.end());
        return true;
      },
      cancel);
  // Comes before the other outcomes so that a cancelled load is not shown as an error. The token
  // is checked even if the read reports success, as the bytes may then be only part of the file.
  if (cancel.isCancelled() || (!status && status.error().isCancelled()))
    return base::fail(EditorFailure{true, {}});
  if (!status) return base::fail(EditorFailure{false, loadFailureText(status.error())});
  if (overCap) return base::fail(EditorFailure{false, grewTooLargeText(maxBytes)});
  // A read that ended early would be saved back as the whole file: it never opens.
  if (size && bytes.size() != *size)
    return base::fail(EditorFailure{false, notWholeText(bytes.size(), *size)});
  // Where a size was listed, the byte count now equals it: a file listed at 100 bytes that
  // delivered 60 or 120 has been refused.
  return decodeTextFile(bytes);
}

std::optional<std::string> heldFileIdentity(file_transfer::FileProvider& provider,
                                            const std::string& path) {
  auto identity = provider.fileIdentity(path);
  if (!identity) return std::nullopt;
  return std::move(*identity);
}

base::Status<EditorFailure> writeTextFile(file_transfer::FileProvider& provider,
                                          const std::string& path, const std::string& bytes,
                                          const std::optional<std::string>& held) {
  if (provider.isSymbolicLink(path)) {
    const auto now = heldFileIdentity(provider, path);
    // An unknown identity on either side counts as a mismatch. Comparing the optionals directly
    // would let two empty ones pass as equal.
    if (!now || !held || *now != *held) {
      return base::fail(EditorFailure{
          false, QObject::tr("\u201C%1\u201D is now a link to another file, so nothing was saved "
                             "through it.")
                     .arg(QString::fromStdString(file_transfer::lastPathComponent(path)))});
    }
  }
  // A save takes no cancellation: stopping the in-place write midway could leave a partial file.
  const auto never = file_transfer::CancellationToken::never();
  auto replaced = provider.replaceContents(path, wholeBytes(bytes), never);
  if (replaced) return base::Done{};
  const auto* own = replaced.error().as<FileProviderError>();
  // Any other failure ends the save here, because going on to the in-place write would put the old
  // contents at risk.
  if (!own || own->kind() != FileProviderError::Kind::unsupported)
    return base::fail(EditorFailure{false, saveFailureText(replaced.error())});
  // The store cannot swap in a whole new file: the old one is written over.
  auto written = provider.write(path, 0, wholeBytes(bytes), never);
  if (written) return base::Done{};
  return base::fail(EditorFailure{false, saveFailureText(written.error()) + QLatin1Char(' ') +
                                             QObject::tr("The file may now be incomplete.")});
}

}  // namespace corvanthel::editor

#pragma once
// How the pane turns provider bytes into text: names from any server shown safely as
// one line of plain text, the extension the ext sort uses, and the sentence a failed
// listing shows.

#include <QString>
#include <string>
#include <string_view>

#include "file-transfer/FileEntry.h"
#include "file-transfer/ProviderError.h"

namespace corvanthel::file_pane {

// A listed name as one line of plain text: invalid UTF-8 replaced by U+FFFD, control
// characters (NUL, C0, DEL, C1), line and paragraph separators and the bidirectional
// overrides replaced by U+FFFD, so a name can neither break the row nor disguise its
// order. The empty name shows as U+FFFD.
QString displayName(std::string_view name);

// The extension the ext sort orders by: empty for folders and for a name with no dot
// or whose only dot leads it (".bashrc"); otherwise the text after the last dot,
// lower-cased ("Archive.TAR.GZ" -> "gz").
QString extensionText(const file_transfer::FileEntry& entry);

// Which listing failed: the pane's own folder, or another it was about to open.
enum class ListingUse { currentFolder, anotherFolder };

// The sentence a pane shows for a failed listing.
QString listingErrorText(const file_transfer::ProviderError& error, ListingUse use);

}  // namespace corvanthel::file_pane

#pragma once
// Running one queued job from start to its end state: where it starts (a resumed partial
// file or byte 0), the free-space check, what to do about an existing target (never
// written when it is the source itself), streaming, the check that the whole file
// arrived, and the record of the outcome in the job list and the log; a move deletes its
// source only once the copy is verified.

#include <cstdint>
#include <string>

#include "file-transfer/TransferEngine.h"

namespace corvanthel::file_transfer {

// The JobRunner the engine is made with.
void runTransferJob(TransferEngine& engine, const TransferJob& job,
                    const CancellationToken& cancel);

// A byte count as the application shows one, binary units with one decimal: "512 bytes",
// "1.5 MiB" (for the console lines the engine writes; no Qt here).
std::string formatTransferSize(std::uint64_t bytes);

// The free-space cache's key: the same folder path on two connections is two folders.
std::string freeSpaceKey(const FileProvider& provider, const std::string& folder);

}  // namespace corvanthel::file_transfer

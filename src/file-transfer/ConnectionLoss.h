#pragma once
// Whether a failed transfer lost its connection (it can be resumed after a reconnect)
// or failed for another reason. Only the kind of the error counts, never its text.

#include "file-transfer/ProviderError.h"

namespace corvanthel::file_transfer {

bool isConnectionLoss(const ProviderError& error);

}  // namespace corvanthel::file_transfer

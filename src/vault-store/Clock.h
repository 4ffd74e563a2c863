#pragma once
// The time source of an open vault: the repositories stamp rows with it.

#include "base/IsoTime.h"

#include <functional>
#include <string>

namespace corvanthel::vault_store {

using Clock = std::function<base::SystemTime()>;

// The clock's current instant as record timestamp text (2025-01-31T23:59:58.123Z).
inline std::string nowText(const Clock& clock) { return base::recordTimestamp(clock()); }

}  // namespace corvanthel::vault_store

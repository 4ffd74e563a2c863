#pragma once
// What the process does to itself before anything else: no core file, and no other
// process of the same user may read its memory or attach to it, so that the master key
// and the decrypted vault never leave it by a crash or a debugger.

#include <optional>
#include <string>

namespace corvanthel::platform {

// Sets the core file limit to 0 and makes the process not dumpable (which also keeps
// other processes of the user from attaching to it). Nothing when both took; otherwise
// what failed.
std::optional<std::string> forbidCoreDumps();

}  // namespace corvanthel::platform

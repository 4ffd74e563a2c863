#pragma once

namespace base {

// Initialises libsodium once for the process; every user of libsodium calls this
// first. Ends the program if the library cannot start (no random source).
void ensureSodium();

}  // namespace base

#pragma once

namespace corvanthel::base {

// Initialises libsodium once for the process; every user of libsodium calls this
// first. Ends the program if the library cannot start (no random source).
void ensureSodium();

}  // namespace corvanthel::base

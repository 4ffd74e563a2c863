#pragma once
// The end of the program on a broken invariant (no memory for a key, no random bytes).

#include <string_view>

[[noreturn]] void fatalError(std::string_view message);

#include "VaultCore/Fatal.h"

#include <cstdio>
#include <cstdlib>

void fatalError(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

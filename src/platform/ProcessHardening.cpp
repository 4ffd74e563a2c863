#include "platform/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace corvanthel::platform {

std::optional<std::string> forbidCoreDumps() {
  std::optional<std::string> problem;
  // Both are tried: either alone still keeps the key out of a core file.
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0)
    problem = std::string("the core file limit could not be set to 0: ") + std::strerror(errno);
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    problem = std::string("the process could not be made undumpable: ") + std::strerror(errno);
  return problem;
}

}  // namespace corvanthel::platform

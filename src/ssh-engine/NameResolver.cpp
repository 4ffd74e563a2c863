#include "ssh-engine/NameResolver.h"

#include <thread>

namespace corvanthel::ssh_engine {
namespace {

class SystemResolver : public NameResolver {
 public:
  // Detached: a look-up the system takes long over must not hold up whoever ends the
  // session; its answer then finds nobody waiting and is dropped.
  void resolve(const std::string& host, int port, Done done) override {
    std::thread([host, port, done = std::move(done)] {
      done(base::resolveAddresses(host, port));
    }).detach();
  }
};

}  // namespace

std::shared_ptr<NameResolver> systemResolver() { return std::make_shared<SystemResolver>(); }

}  // namespace corvanthel::ssh_engine

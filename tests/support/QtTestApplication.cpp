// Compiled into every Qt test program: one application object for the whole run,
// created before the first test. Widget tests run on Qt's offscreen platform unless
// the environment chooses another (the screenshot test runs under Xvfb).
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

bool pooledThreadsRemain() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "Thread (pooled)") return true;
  }
  return false;
}

// Qt's thread pool counts a thread as ended before the thread has run its exit handlers,
// OpenSSL's among them, which free the thread's error queue. Waiting until the pool's
// threads have left the process keeps the leak checker, which runs at exit, from finding
// that memory on its way to being freed.
void waitForPooledThreadsToLeave() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pooledThreadsRemain() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "corvanthel-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    waitForPooledThreadsToLeave();
  }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

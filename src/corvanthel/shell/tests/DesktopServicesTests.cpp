/*
 * Runs the automatic backup end to end on a newly created database and waits for its report. A
 * promise carries the result from the callback back to the test, where no value means success and
 * a string holds the error. One test looks for the dated file, the other for a useful message.
 */
#include <fstream>
#include <future>

#include "corvanthel/shell/DesktopServices.h"
#include "ShellTestSupport.h"
#include "base/IsoTime.h"

namespace {

class DesktopServicesTest : public shelltest::ModelFixture {
 protected:
  // Runs one backup into `folder` and returns what it reported from its thread.
  std::optional<std::string> backUp(const std::filesystem::path& folder) {
    const auto backups = corvanthel::shell::makeAutoBackup();
    std::promise<std::optional<std::string>> reported;
    auto result = reported.get_future();
    backups->start(model_->database(), corvanthel::shell::SecretText(shelltest::kPassword), folder,
                   [&](std::optional<std::string> error) { reported.set_value(std::move(error)); });
    // A timeout is recorded without leaving the function, so get() still waits for the report.
    EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return result.get();
  }
};

TEST_F(DesktopServicesTest, DailyBackupWritesTodaysSealedFileInTheBackground) {
  ASSERT_EQ(create(), std::nullopt);
  const auto folder = support() / "backups";
  EXPECT_EQ(backUp(folder), std::nullopt);
  const auto file = folder / ("auto-" + corvanthel::base::utcDay(std::chrono::system_clock::now()) + ".corvanthel");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_GT(std::filesystem::file_size(file), 0u);
}

TEST_F(DesktopServicesTest, ADailyBackupThatFailsSaysWhy) {
  ASSERT_EQ(create(), std::nullopt);
  // A regular file takes the path, so no folder can be made there.
  std::ofstream(support() / "backups") << "a file where the folder should be";
  const auto error = backUp(support() / "backups");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("backups"), std::string::npos) << *error;
}

}  // namespace

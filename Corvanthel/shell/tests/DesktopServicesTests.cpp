/*
 * Starts the automatic backup on a newly created vault and waits for a non-empty file, named after
 * the UTC day, to appear in the backups folder.
 */
#include "ShellTestSupport.h"

#include "Corvanthel/shell/DesktopServices.h"
#include "base/IsoTime.h"

namespace {

class DesktopServicesTest : public shelltest::ModelFixture {};

TEST_F(DesktopServicesTest, DailyBackupWritesTodaysSealedFileInTheBackground) {
  ASSERT_EQ(create(), std::nullopt);
  const auto backups = shell::makeAutoBackup();
  const auto folder = support() / "backups";
  backups->start(model_->database(), shelltest::kPassword, folder);
  const auto file = folder / ("auto-" + base::utcDay(std::chrono::system_clock::now()) + ".corvanthel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 60000)) << file;
  // The wait above ends as soon as the name exists, so the size is read a little later.
  QTest::qWait(200);
  EXPECT_GT(std::filesystem::file_size(file), 0u);
}

}  // namespace

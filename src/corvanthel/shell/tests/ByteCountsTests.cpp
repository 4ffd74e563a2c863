// The one byte-count text of the application, and the console lines of the transfer
// engine, which has no Qt, written the same way.
#include <gtest/gtest.h>

#include <QLocale>
#include <cstdint>

#include "corvanthel/shell/ByteCounts.h"
#include "file-transfer/TransferRun.h"

namespace {

using corvanthel::shell::byteCountText;

// The locale the texts are checked in, set for one test and put back after it.
class InLocale {
 public:
  explicit InLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~InLocale() { QLocale::setDefault(previous_); }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  QLocale previous_;
};

TEST(ByteCounts, BinaryUnitsWithOneDecimalAndZeroInDigits) {
  const InLocale c(QLocale::c());
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {512, "512 bytes"},      {1023, "1023 bytes"},
      {1024, "1.0 KiB"},       {1536, "1.5 KiB"},
      {1'572'864, "1.5 MiB"},  {1'073'741'824, "1.0 GiB"},
      {UINT64_MAX, "8.0 EiB"},  // beyond what Qt counts: the most it can
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(byteCountText(bytes).toStdString(), text) << bytes;
}

TEST(ByteCounts, ThePlatformsFormat) {
  const InLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(byteCountText(1000).toStdString(), "1,000 bytes");
  const InLocale german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(byteCountText(1536).toStdString(), "1,5 KiB");
}

// The engine's console lines read like the queue beside them.
TEST(ByteCounts, TheEnginesLinesAgree) {
  const InLocale c(QLocale::c());
  for (std::uint64_t bytes : {0ull, 1ull, 999ull, 1023ull, 1024ull, 1500ull, 1'048'575ull,
                              400'000'000ull, 123'456'789'012ull, 9'000'000'000'000'000'000ull})
    EXPECT_EQ(corvanthel::file_transfer::formatTransferSize(bytes),
              byteCountText(bytes).toStdString())
        << bytes;
}

}  // namespace

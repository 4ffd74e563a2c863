// Tooltips over outside text show it as written: markup in a name is not rendered.
#include <gtest/gtest.h>

#include <vector>

#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::widgets {
namespace {

TEST(PlainToolTip, ShowsEveryNameAsWritten) {
  const std::vector<QString> names = {
      QStringLiteral("<b>bold</b> vault"),
      QStringLiteral("web · <img src=x> 10.0.0.1"),
      QStringLiteral("a & b <i>"),
      QStringLiteral("plain name"),
  };
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(shownToolTipText(plainToolTip(name)), name);
  }
  // What Qt would make of the bare text, for the record of why the escape is needed.
  EXPECT_NE(shownToolTipText(names[0]), names[0]);
  EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

}  // namespace
}  // namespace corvanthel::widgets

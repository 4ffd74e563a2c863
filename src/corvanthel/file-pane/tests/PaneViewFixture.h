#pragma once
// A pane view over a pane model bound to an in-memory provider, for the tests that drive
// the view through its widgets.

#include <QTest>
#include <memory>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/shell/ThemeManager.h"
#include "FakeProvider.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace panetest {

class PaneViewFixture {
 public:
  PaneViewFixture() { provider->folders["/"] = {}; }
  ~PaneViewFixture() { provider->release(); }

  // Binds the provider and waits until the first listing of `folder` is shown.
  bool attach(const std::string& folder) {
    bool done = false;
    model.attach(provider, folder, [&] { done = true; });
    return QTest::qWaitFor([&] { return done && !model.isLoading(); }, 5000);
  }
  bool openFolder(const std::string& folder) {
    bool done = false;
    model.openFolder(folder, [&] { done = true; });
    return QTest::qWaitFor([&] { return done; }, 5000);
  }

  testsupport::TempDir dir;
  corvanthel::platform::Preferences prefs{QString::fromStdString((dir.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme{prefs};
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  corvanthel::file_pane::PaneModel model{
      QStringLiteral("left"), corvanthel::file_pane::PaneServices{&prefs, nullptr, nullptr}};
  corvanthel::file_pane::PaneView view{model, theme};
};

}  // namespace panetest

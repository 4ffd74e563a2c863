// What a pane drag carries and which drops a pane takes.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <memory>

#include "corvanthel/file-pane/PaneDrag.h"

namespace {

using namespace corvanthel::file_pane;
using Kind = PaneDrop::Kind;

// Payloads made by makePaneDragData or filled in by hand go through readPaneDrop, whose second
// argument tells a drag of this process (true) from one of another (false). The answer's kind says
// pane paths, outside files or refused, and its paths are compared with what went in.
TEST(PaneDrag, CarriesThePathBytesUnderOurTypeAndAsText) {
  // A server's name may hold a line break and bytes that are not UTF-8.
  const std::vector<std::string> paths{"/srv/a\nb", "/srv/\xff\xfe.bin"};
  std::unique_ptr<QMimeData> mime(makePaneDragData(paths));
  EXPECT_TRUE(mime->hasFormat(kPanePathsMimeType));
  EXPECT_EQ(mime->text(), QString::fromUtf8("/srv/a\nb\n/srv/\uFFFD\uFFFD.bin"));
  const PaneDrop drop = readPaneDrop(mime.get(), true);
  EXPECT_EQ(drop.kind, Kind::panePaths);
  EXPECT_EQ(drop.paths, paths);
}

TEST(PaneDrag, OurTypeFromAnotherProcessIsRefused) {
  std::unique_ptr<QMimeData> mime(makePaneDragData({"/etc/passwd"}));
  EXPECT_EQ(readPaneDrop(mime.get(), false).kind, Kind::refused);
}

TEST(PaneDrag, PlainTextNeverCountsAsPaths) {
  QMimeData mime;
  mime.setText("/home/me/important");
  EXPECT_EQ(readPaneDrop(&mime, false).kind, Kind::refused);
  EXPECT_EQ(readPaneDrop(&mime, true).kind, Kind::refused);
}

TEST(PaneDrag, OutsideFilesAreOfferedAsLocalPaths) {
  QMimeData mime;
  // The web address between the two files is left out without spoiling the drop. With no local
  // file at all, as in the second payload, the whole drop is refused.
  mime.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x"),
                QUrl::fromLocalFile("/tmp/dir")});
  const PaneDrop drop = readPaneDrop(&mime, false);
  EXPECT_EQ(drop.kind, Kind::outsideFiles);
  EXPECT_EQ(drop.paths, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/dir"}));
  QMimeData web;
  web.setUrls({QUrl("https://example.com/x")});
  EXPECT_EQ(readPaneDrop(&web, false).kind, Kind::refused);
}

TEST(PaneDrag, ATruncatedPayloadIsRefused) {
  std::unique_ptr<QMimeData> whole(makePaneDragData({"/a", "/b"}));
  QMimeData cut;
  // One byte short of a well-formed payload: the drop is refused whole, not read as the paths that
  // are still complete.
  cut.setData(kPanePathsMimeType, whole->data(kPanePathsMimeType).chopped(1));
  EXPECT_EQ(readPaneDrop(&cut, true).kind, Kind::refused);
}

}  // namespace

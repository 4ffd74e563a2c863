/*
 * Checks the value helpers of file transfer (paths, listed names, text decoding, sorting,
 * capabilities, error texts) and the two ways of summing a folder's size. The helpers are called
 * directly with literal inputs, while the size tests walk TreeProvider, which serves folders from
 * a map in place of a real storage. Its list() also counts overlapping calls, which is how the
 * concurrent walk's limit is measured. fillSampleTree() gives both size tests the same base tree,
 * so the default walk and the concurrent one are held to the same rules about links.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "file-transfer/FileProvider.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {
namespace {

TEST(ProviderPathsTest, ParentLastAndJoin) {
  struct Case {
    const char* path;
    const char* parent;
    const char* last;
  };
  // Repeated, trailing and missing leading slashes are normalised away: "//x//y" splits into "/x"
  // and "y", and the relative "a/b" gives "/a" and "b". Root and the empty path are their own end
  // point, with parent "/" and an empty last component.
  const Case cases[] = {{"/", "/", ""},        {"/a", "/", "a"},     {"/a/b/c", "/a/b", "c"},
                        {"/a/b/", "/a", "b"},  {"a/b", "/a", "b"},   {"", "/", ""},
                        {"//x//y", "/x", "y"}, {"name", "/", "name"}};
  for (const auto& c : cases) {
    EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
  }
  EXPECT_EQ(joinPath("/", "a"), "/a");
  EXPECT_EQ(joinPath("/x", "a"), "/x/a");
  EXPECT_EQ(joinPath("/x/", "a"), "/x/a");
  EXPECT_EQ(joinPath("", "a"), "/a");
}

TEST(ProviderPathsTest, ListedNamesThatCannotNameALocalItem) {
  for (const char* bad : {"", ".", "..", "a/b", "/", "../x"})
    EXPECT_FALSE(isSafeListedName(bad)) << bad;
  // The length is passed because a plain C string would stop at the NUL and test the acceptable
  // name "a" instead.
  EXPECT_FALSE(isSafeListedName(std::string("a\0b", 3)));
  // The \xE9 bytes are not valid UTF-8 here; a name in another encoding is still a usable file
  // name. Three dots, or two followed by a letter, have no special meaning as a path component.
  for (const char* good : {"a", "...", "..a", ".hidden", "r\xE9sum\xE9", "with space"}) {
    EXPECT_TRUE(isSafeListedName(good)) << good;
  }
}

TEST(ProviderPathsTest, SameOrInsideGoesByWholeComponents) {
  EXPECT_TRUE(isSameOrInside("/b/a", "/b/a"));
  EXPECT_TRUE(isSameOrInside("/b/a/sub", "/b/a/"));
  // "/b/ab" begins with the characters of "/b/a", so a bare prefix comparison would wrongly accept
  // it.
  EXPECT_FALSE(isSameOrInside("/b/ab", "/b/a"));
  EXPECT_FALSE(isSameOrInside("/b", "/b/a"));
  EXPECT_TRUE(isSameOrInside("/anything", "/"));
}

TEST(ProviderPathsTest, DecodeReplacesInvalidBytes) {
  // The literals are split because a hex escape swallows following hex digits, and b is one. The
  // byte FF, which UTF-8 never uses, becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(decodeUTF8Text("a\xFF"
                           "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decodeUTF8Text(""), "");
}

TEST(ProviderPathsTest, DirectoriesFirstThenCaseFoldedNames) {
  auto entry = [](std::string name, bool dir) {
    FileEntry e;
    e.name = name;
    e.path = "/" + name;
    e.isDirectory = dir;
    return e;
  };
  std::vector<FileEntry> entries{
      entry("b.txt", false),   entry("Alpha", true), entry("a.txt", false),
      entry(".hidden", false), entry("zeta", true),  entry("file2", false),
      entry("file10", false),  entry("B", false),    entry("b", false)};
  // Digits compare as characters, so "file10" precedes "file2". "B" and "b" differ in case alone
  // and stay next to each other, ahead of "b.txt".
  sortDirectoriesFirst(entries);
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", ".hidden", "a.txt", "B", "b", "b.txt",
                                             "file10", "file2"}));
  // Canonically equivalent names sort as one name.
  EXPECT_EQ(nameOrderKey("e\xCC\x81"), nameOrderKey("\xC3\x89"));
}

TEST(ProviderValuesTest, CapabilitiesAndEntries) {
  ProviderCapabilities none{false, false, false, false, false, false, false, false};
  // Copy is supported with every flag off, so it depends on none of them.
  EXPECT_TRUE(none.supports(FileOperation::copy));
  ProviderCapabilities renameOnly = none;
  renameOnly.canRename = true;
  // Being able to rename does not imply being able to move.
  EXPECT_FALSE(renameOnly.supports(FileOperation::move));
  EXPECT_TRUE(renameOnly.supports(FileOperation::rename));
  EXPECT_TRUE(ProviderCapabilities::all().supports(FileOperation::setPermissions));

  FileEntry a{"x", "/x", false, false, 1, std::nullopt, std::nullopt};
  FileEntry b = a;
  b.modified = Timestamp(std::chrono::seconds(5));
  EXPECT_NE(a, b);
  // A changed modification time makes the entries unequal but leaves the id alone, so an item can
  // be recognised across listings.
  EXPECT_EQ(a.id(), b.id());
}

TEST(ProviderValuesTest, ErrorDescriptions) {
  EXPECT_EQ(ProviderError(FileProviderError::message("abc")).description(), "abc");
  EXPECT_EQ(ProviderError(FileProviderError::outsideRoot()).description(),
            "That location is outside the folder you granted access to.");
  EXPECT_EQ(ProviderError(FileProviderError::notConnected()).description(),
            "Not connected to the server.");
  EXPECT_EQ(ProviderError(FileProviderError::unsupported()).description(),
            "This storage type doesn't support that operation.");
  EXPECT_EQ(
      ProviderError(ssh_engine::SFTPError{ssh_engine::SFTPStatus::noSuchFile, "x"}).description(),
      "No such file or directory.");
}

// A provider whose folders are given in memory, for the shared walks.
class TreeProvider : public FileProvider {
 public:
  std::map<std::string, std::vector<FileEntry>> folders;
  std::set<std::string> failing;
  // Atomic because the concurrent walk calls list() from several threads.
  std::atomic<int> inFlight{0}, maxInFlight{0};

  std::string label() const override { return "tree"; }
  std::string origin() const override { return "tree"; }
  ProviderResult<std::string> homePath() override { return std::string("/"); }
  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
    int now = ++inFlight;
    int seen = maxInFlight.load();
    // Raises the recorded peak without a lock. A failed exchange reloads `seen`, so the loop ends
    // once this thread has stored `now` or another has stored something at least as high.
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    // Keeps the listing open long enough for others to overlap it; otherwise the peak could stay
    // low whatever the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Counted down before the failure return, so a failing listing does not leave the counter
    // raised.
    --inFlight;
    if (failing.count(folder)) return providerFailure(PosixError{EACCES});
    // Indexing inserts an empty list for an unknown path and no lock is held, so a concurrent walk
    // needs every folder it can reach to be in the map beforehand.
    return folders[folder];
  }
  ProviderStatus createDirectory(const std::string&) override { return base::Done{}; }
  ProviderStatus deleteEntry(const FileEntry&) override { return base::Done{}; }
  ProviderStatus rename(const std::string&, const std::string&) override { return base::Done{}; }
  ProviderStatus setPermissions(const std::string&, std::uint16_t) override { return base::Done{}; }
  ProviderResult<bool> exists(const std::string&) override { return false; }
  ProviderStatus read(const std::string&, std::uint64_t, const ChunkConsumer&,
                      const CancellationToken&) override {
    return base::Done{};
  }
  ProviderStatus write(const std::string&, std::uint64_t, const ChunkProducer&,
                       const CancellationToken&) override {
    return base::Done{};
  }
  std::optional<std::uint64_t> fileSize(const std::string&) override { return std::nullopt; }
};

FileEntry file(const std::string& path, std::uint64_t size) {
  return {lastPathComponent(path), path, false, false, size, std::nullopt, std::nullopt};
}
FileEntry folder(const std::string& path) {
  return {lastPathComponent(path), path, true, false, 0, {}, {}};
}
FileEntry link(const std::string& path, bool dir) {
  return {lastPathComponent(path), path, dir, true, 100, {}, {}};
}

void fillSampleTree(TreeProvider& t) {
  // The countable files sum to 1 + 2 + 4 = 7. Following the link would add 1000, and counting the
  // link itself would add its 100.
  t.folders["/r"] = {file("/r/a", 1), file("/r/b", 2), link("/r/l", true), folder("/r/sub")};
  t.folders["/r/sub"] = {file("/r/sub/c", 4)};
  t.folders["/r/l"] = {file("/r/l/never", 1000)};
}

TEST(FolderSizeTest, DefaultSumSkipsLinks) {
  TreeProvider t;
  fillSampleTree(t);
  EXPECT_EQ(*t.folderSize("/r", CancellationToken()), 7u);
  t.folders["/e"] = {};
  EXPECT_EQ(*t.folderSize("/e", CancellationToken()), 0u);
  CancellationToken cancelled;
  cancelled.cancel();
  // A walk cancelled before it starts reports cancellation, not a partial sum.
  EXPECT_TRUE(t.folderSize("/r", cancelled).error().isCancelled());
}

TEST(FolderSizeTest, ConcurrentWalkMatchesAndBoundsListings) {
  TreeProvider t;
  fillSampleTree(t);
  // Forty folders of 10 bytes each raise the sample's 7 to 407.
  for (int i = 0; i < 40; ++i) {
    t.folders["/r/sub"].push_back(folder("/r/sub/d" + std::to_string(i)));
    t.folders["/r/sub/d" + std::to_string(i)] = {file("/r/sub/d" + std::to_string(i) + "/f", 10)};
  }
  // A limit of 0 still has to finish the walk, and is held to one listing at a time.
  for (int limit : {0, 1, 16}) {
    t.maxInFlight = 0;
    EXPECT_EQ(*concurrentFolderSize("/r", t, limit, CancellationToken()), 407u) << limit;
    EXPECT_LE(t.maxInFlight.load(), std::max(limit, 1)) << limit;
  }
  // One unreadable folder among the forty fails the whole sum with that folder's error, since a
  // total without it would be too small.
  t.failing.insert("/r/sub/d7");
  auto failed = concurrentFolderSize("/r", t, 16, CancellationToken());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), ProviderError(PosixError{EACCES}));
  EXPECT_EQ(t.inFlight.load(), 0);  // nothing left running
}

}  // namespace
}  // namespace corvanthel::file_transfer

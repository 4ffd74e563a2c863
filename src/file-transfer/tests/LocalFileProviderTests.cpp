/*
 * Runs LocalFileProvider against real files, folders and links in a temporary directory that each
 * test gets fresh, then compares its answers with what the standard library and POSIX calls find
 * on disk. Tests build their tree first and then open a provider on a root inside it; the second
 * constructor argument decides whether paths that resolve outside that root are refused. Much of
 * the ground covered is symbolic links: when a call looks at the link itself, when it goes through
 * to the target, and what must stay untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
namespace fs = std::filesystem;

class LocalProviderTest : public ::testing::Test {
 protected:
  // Links stay unresolved and the path need not exist. An empty argument gives the directory with
  // a trailing slash.
  std::string p(const std::string& rel) const { return (dir_.path() / rel).string(); }
  // Resolves with the provider's own function, so an expected path still matches if the temporary
  // directory is itself reached through a link.
  std::string real(const std::string& rel) const { return LocalFileProvider::resolvedPath(p(rel)); }
  testsupport::TempDir dir_;
};

std::vector<std::string> names(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(e.name);
  return out;
}

// The link to Alpha sorts among the files, after b.txt, because an entry describes the link and
// not the folder it leads to.
TEST_F(LocalProviderTest, ListsFoldersFirstWithHiddenItems) {
  for (auto n : {"b.txt", "a.txt", ".hidden"}) writeFile(p(n), "x");
  fs::create_directory(p("Alpha"));
  fs::create_directory(p("zeta"));
  fs::create_symlink(p("Alpha"), p("link"));
  LocalFileProvider local(p(""), false);
  auto listed = local.list(p(""));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(names(*listed),
            (std::vector<std::string>{"Alpha", "zeta", ".hidden", "a.txt", "b.txt", "link"}));
  const FileEntry& link = listed->back();
  EXPECT_TRUE(link.isSymlink);
  EXPECT_FALSE(link.isDirectory);
  // The folder part of a listed path is resolved but the last name is not: following it would give
  // "/Alpha" here.
  EXPECT_EQ(link.path, real("") + "/link");
  // Index 3 is a.txt, after two folders and .hidden, and it holds the single byte "x".
  EXPECT_EQ((*listed)[3].size, 1u);
  EXPECT_TRUE((*listed)[3].posixPermissions.has_value());

  fs::create_directory(p("empty"));
  EXPECT_TRUE(local.list(p("empty"))->empty());
  EXPECT_EQ(local.list(p("a.txt")).error(), ProviderError(PosixError{ENOTDIR}));
  EXPECT_EQ(local.list(p("missing")).error(), ProviderError(PosixError{ENOENT}));
}

// Neither \xE9 before a space nor \xFF is valid UTF-8, so any conversion of the name would change
// it. The listed path must then still open and rename the same file.
TEST_F(LocalProviderTest, NonUtf8NamesRoundTripAsBytes) {
  const std::string name = "caf\xE9 \xFF name";
  writeFile(p(name), "bytes");
  LocalFileProvider local(p(""), true);
  auto listed = local.list(p(""));
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, name);
  EXPECT_EQ(readAll(local, (*listed)[0].path), "bytes");
  ASSERT_TRUE(local.rename((*listed)[0].path, p("other \xFE")).ok());
  EXPECT_EQ(readFile(p("other \xFE")), "bytes");
}

TEST_F(LocalProviderTest, ConfinementJudgesTheResolvedPath) {
  fs::create_directory(p("r"));
  // "rx" begins with the same characters as the root "r", so comparing paths as plain string
  // prefixes would wrongly let it in.
  fs::create_directory(p("rx"));
  fs::create_directory(p("etc"));
  writeFile(p("etc/secret"), "s");
  fs::create_symlink(p("etc"), p("r/l"));
  LocalFileProvider local(p("r"), true);
  const auto outside = ProviderError(FileProviderError::outsideRoot());
  // None of these paths below "r" exist yet. Mapping still has to accept them, as a write or a new
  // folder names something that is not there.
  for (auto inside : {"r", "r/a/../b", "r/new/file"})
    EXPECT_TRUE(local.mapped(p(inside)).ok()) << inside;
  // Four ways out: by "..", by a sibling with a similar name, by a link at the end, and by a link
  // in the middle of the path.
  for (auto out : {"r/../etc", "rx/file", "r/l", "r/l/secret"}) {
    EXPECT_EQ(local.mapped(p(out)).error(), outside) << out;
  }
  EXPECT_EQ(local.list(p("r/l")).error(), outside);
  // The refusal takes a different form per call: list returns the outsideRoot error, exists
  // succeeds with false, and freeSpace and fileSize return no value.
  EXPECT_FALSE(*local.exists(p("r/l/secret")));
  EXPECT_FALSE(local.freeSpace(p("rx")).has_value());
  EXPECT_FALSE(local.fileSize(p("etc/secret")).has_value());
  EXPECT_TRUE(local.freeSpace(p("r")).has_value());

  // A link inside is deleted and renamed as itself; its target is untouched.
  ASSERT_TRUE(local.rename(p("r/l"), p("r/l2")).ok());
  // Listing again gives the entry under its new name, which the delete below needs.
  auto listed = local.list(p("r"));
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE(local.deleteEntry((*listed)[0]).ok());
  EXPECT_EQ(readFile(p("etc/secret")), "s");
  EXPECT_TRUE(local.list(p("r"))->empty());
}

// Links are followed as far as the path exists and the missing rest is appended, whether
// the path is plain or holds "." and "..".
TEST_F(LocalProviderTest, ResolvedPathFollowsLinksAsFarAsThePathExists) {
  fs::create_directory(p("d"));
  writeFile(p("d/f"), "f");
  fs::create_symlink(p("d"), p("ld"));
  fs::create_symlink(p("d/f"), p("d/lf"));
  fs::create_symlink(p("nowhere"), p("d/dangling"));
  // The expected paths are built on the canonical directory, since resolvedPath would also resolve
  // a link above the test's own folder.
  const std::string top = fs::canonical(dir_.path()).string();
  // Each pair is a path as given and the part expected after the top. For "ld/../d/lf", ld leads
  // to d, ".." goes back to the top, and d/lf leads to d/f. A dangling link counts as the missing
  // rest, so it keeps its own name instead of becoming "/nowhere". A name below a regular file is
  // simply appended, and trailing slashes are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"d/f", "/d/f"},          {"d/missing", "/d/missing"},
      {"ld/f", "/d/f"},         {"ld/missing/deeper", "/d/missing/deeper"},
      {"d/lf", "/d/f"},         {"ld/lf", "/d/f"},
      {"d/dangling", "/d/dangling"}, {"ld/./f", "/d/f"},
      {"ld/../d/lf", "/d/f"},   {"d/f/below", "/d/f/below"},
      {"ld/", "/d"},            {"", ""},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(LocalFileProvider::resolvedPath(p(given)), top + expected) << given;
  // The root is the one path whose slash must survive.
  EXPECT_EQ(LocalFileProvider::resolvedPath("/"), "/");
}

// Unconfined, every call reaches through links what the kernel reaches; confined, a link
// at the end that leads out is refused for each of them.
TEST_F(LocalProviderTest, CallsThroughLinksReachTheirTargetsAndStayConfined) {
  fs::create_directory(p("r"));
  fs::create_directory(p("out"));
  writeFile(p("out/secret"), "s");
  fs::create_symlink(p("out/secret"), p("r/toSecret"));
  // A path such as "lr/toSecret" passes two links, one in the folder part and one at the end.
  fs::create_symlink(p("r"), p("lr"));
  LocalFileProvider open(p(""), false);
  EXPECT_TRUE(*open.exists(p("lr/toSecret")));
  EXPECT_EQ(open.fileSize(p("lr/toSecret")), 1u);
  EXPECT_EQ(readAll(open, p("lr/toSecret")), "s");
  // Only a link in the folder part is involved here, and that is followed: the file lands in r.
  ASSERT_TRUE(open.write(p("lr/new"), 0, producerOf("new"), {}).ok());
  EXPECT_EQ(readFile(p("r/new")), "new");
  EXPECT_FALSE(*open.exists(p("lr/missing")));

  LocalFileProvider confined(p("r"), true);
  const auto outside = ProviderError(FileProviderError::outsideRoot());
  // The link itself is inside: it is an entry there, which a write would replace.
  EXPECT_TRUE(*confined.exists(p("r/toSecret")));
  // The size is that of the target, so this call has to follow the link and is refused, while
  // exists above answers for the link itself.
  EXPECT_FALSE(confined.fileSize(p("r/toSecret")).has_value());
  // The consumer accepts everything, so the error can only come from the provider.
  EXPECT_EQ(confined.read(p("r/toSecret"), 0, [](Bytes) { return true; }, {}).error(), outside);
  EXPECT_EQ(readFile(p("out/secret")), "s");
  EXPECT_EQ(readAll(confined, p("r/new")), "new");
}

// A link at the name a write targets is never followed, dangling or not, confined or not,
// by a write from 0, a continued write or a new file: a write from 0 replaces the link
// itself, the others fail, and whatever it points to stays as it was.
TEST_F(LocalProviderTest, WritesNeverFollowALinkAtTheTargetsName) {
  fs::create_directory(p("r"));
  fs::create_directory(p("out"));
  for (const bool isConfined : {false, true}) {
    LocalFileProvider local(p("r"), isConfined);
    struct Case {
      const char* name;
      std::function<ProviderStatus(const std::string&)> write;
      std::optional<std::string> replacedBy;  // nothing: the write fails, the link stays
    };
    // The lambdas hold a reference to this round's provider, so the table has to be built inside
    // the loop and not once outside it.
    const Case cases[] = {
        {"from 0", [&](const std::string& at) { return local.write(at, 0, producerOf("new"), {}); }, "new"},
        {"continued", [&](const std::string& at) { return local.write(at, 2, producerOf("xx"), {}); },
         std::nullopt},
        {"new file", [&](const std::string& at) { return local.createNewFile(at); }, std::nullopt},
    };
    for (const auto& c : cases) {
      for (const bool dangling : {true, false}) {
        const std::string label = std::string(c.name) + (dangling ? ", dangling" : ", to a file") +
                                  (isConfined ? ", confined" : "");
        const std::string pointsTo = p("out/target");
        // Clears what the previous round left. Removing never follows a link, so the removal of
        // the old entry below cannot take the target with it.
        fs::remove(pointsTo);
        if (!dangling) writeFile(pointsTo, "outside");
        const std::string at = p("r/link");
        fs::remove(at);
        fs::create_symlink(pointsTo, at);
        // All three lookups must succeed even when the link dangles, which shows that they examine
        // the link and not its target.
        EXPECT_TRUE(*local.exists(at)) << label;
        EXPECT_TRUE(local.isSymbolicLink(at)) << label;
        EXPECT_TRUE(local.fileIdentity(at).ok()) << label;
        const auto written = c.write(at);
        if (c.replacedBy) {
          EXPECT_TRUE(written.ok()) << label << ": " << written.error().description();
          EXPECT_FALSE(fs::is_symlink(at)) << label;
          EXPECT_EQ(readFile(at), *c.replacedBy) << label;
        } else {
          EXPECT_FALSE(written.ok()) << label;
          EXPECT_TRUE(fs::is_symlink(at)) << label;
        }
        if (dangling) {
          // A write that followed the dangling link would have created this file.
          EXPECT_FALSE(fs::exists(pointsTo)) << label;
        } else {
          EXPECT_EQ(readFile(pointsTo), "outside") << label;
        }
      }
    }
    // A folder made where a dangling link is: the link is what is there.
    fs::remove(p("r/link"));
    fs::create_symlink(p("out/made"), p("r/link"));
    EXPECT_FALSE(local.createDirectory(p("r/link")).ok());
    // No folder may appear at the link's target either.
    EXPECT_FALSE(fs::exists(p("out/made")));
  }
  // A regular file is still written in place, and a folder is not written at all.
  LocalFileProvider local(p("r"), false);
  writeFile(p("r/plain"), "0123");
  ASSERT_TRUE(local.write(p("r/plain"), 0, producerOf("ab"), {}).ok());
  // A write from 0 drops the old contents: keeping the tail would leave "ab23".
  EXPECT_EQ(readFile(p("r/plain")), "ab");
  fs::create_directory(p("r/folder"));
  EXPECT_EQ(local.write(p("r/folder"), 0, producerOf("ab"), {}).error(), ProviderError(PosixError{EISDIR}));
}

TEST_F(LocalProviderTest, FolderOperations) {
  LocalFileProvider local(p(""), false);
  // One level is made per call, so a missing parent is an error, and so is a folder that already
  // exists.
  EXPECT_EQ(local.createDirectory(p("a/b")).error(), ProviderError(PosixError{ENOENT}));
  ASSERT_TRUE(local.createDirectory(p("a")).ok());
  EXPECT_EQ(local.createDirectory(p("a")).error(), ProviderError(PosixError{EEXIST}));
  writeFile(p("a/f"), "1");
  writeFile(p("g"), "2");
  // The POSIX rename call would silently replace the target. The provider must refuse instead, and
  // both files must keep their contents.
  EXPECT_EQ(local.rename(p("g"), p("a/f")).error(), ProviderError(PosixError{EEXIST}));
  EXPECT_EQ(readFile(p("a/f")), "1");
  EXPECT_EQ(readFile(p("g")), "2");
  ASSERT_TRUE(local.setPermissions(p("g"), 0640).ok());
  struct stat st {};
  ::stat(p("g").c_str(), &st);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A folder delete takes the tree but never what its links point at.
  fs::create_directory(p("keep"));
  writeFile(p("keep/k"), "k");
  fs::create_symlink(p("keep"), p("a/tokeep"));
  // Built by hand as a folder that is no link, which makes the delete go through the tree. The
  // same entry is used again below, once the folder is gone.
  FileEntry folder{"a", real("a"), true, false, 0, {}, {}};
  ASSERT_TRUE(local.deleteEntry(folder).ok());
  EXPECT_FALSE(fs::exists(p("a")));
  EXPECT_EQ(readFile(p("keep/k")), "k");
  EXPECT_TRUE(local.deleteEntry(folder).ok());  // already gone

  // A dangling link is an entry: a write to its name would replace it.
  fs::create_symlink(p("nowhere"), p("dangling"));
  EXPECT_TRUE(*local.exists(p("dangling")));
  EXPECT_TRUE(*local.exists(p("keep")));
}

TEST_F(LocalProviderTest, ReadsInChunksFromAnOffset) {
  const std::string data = randomBytes(600000, 1);
  writeFile(p("f"), data);
  LocalFileProvider local(p(""), false);
  std::vector<std::size_t> sizes;
  std::string got;
  ASSERT_TRUE(local
                  .read(
                      p("f"), 0,
                      [&](Bytes c) {
                        sizes.push_back(c.size());
                        got.append(c.begin(), c.end());
                        return true;
                      },
                      CancellationToken())
                  .ok());
  // Chunks are 262144 bytes: two full ones make 524288, and the remaining 75712 bring the total to
  // 600000.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{262144, 262144, 75712}));
  EXPECT_EQ(got, data);
  // Reading from exactly the end yields nothing and is no error; readAll would return a failure
  // text otherwise.
  EXPECT_EQ(readAll(local, p("f"), 600000), "");
  EXPECT_EQ(readAll(local, p("f"), 599990), data.substr(599990));

  int calls = 0;
  // A consumer that returns false ends the read early, and that counts as success. A cancelled
  // token, tried below, makes the read fail with an error that says so.
  EXPECT_TRUE(local
                  .read(
                      p("f"), 0, [&](Bytes) { return ++calls, false; }, CancellationToken())
                  .ok());
  EXPECT_EQ(calls, 1);
  CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_TRUE(local
                  .read(
                      p("f"), 0, [&](Bytes) { return true; }, cancelled)
                  .error()
                  .isCancelled());
}

// The read sizes its chunks by the file as it was opened; what is appended meanwhile (a
// log being written, say) is read too, in whole chunks, up to the file's new end.
TEST_F(LocalProviderTest, AFileThatGrowsWhileItIsReadIsReadToItsNewEnd) {
  struct Case {
    std::size_t before, appended;
  };
  // The cases cover an empty file, an appended part smaller than a chunk, one larger than a chunk,
  // and a single byte added to a file that already needs two chunks.
  for (const Case c : {Case{0, 10}, Case{16384, 5000}, Case{16384, 600000}, Case{300000, 1}}) {
    const std::string first = randomBytes(c.before, 2), more = randomBytes(c.appended, 3);
    writeFile(p("growing"), first);
    LocalFileProvider local(p(""), false);
    std::string got;
    bool grown = false;
    ASSERT_TRUE(local
                    .read(
                        p("growing"), 0,
                        [&](Bytes chunk) {
                          got.append(chunk.begin(), chunk.end());
                          // Appends once, during the first chunk. The temporary stream closes at
                          // the end of the statement, so the new bytes are in the file before the
                          // read continues.
                          if (!grown) std::ofstream(p("growing"), std::ios::app) << more;
                          grown = true;
                          return true;
                        },
                        CancellationToken())
                    .ok());
    // An empty file hands nothing on, so nothing was appended while it was read.
    EXPECT_EQ(got, c.before == 0 ? "" : first + more) << c.before << "+" << c.appended;
  }
}

TEST_F(LocalProviderTest, WritesFromAnOffset) {
  LocalFileProvider local(p(""), false);
  writeFile(p("ten"), "0123456789");
  // A producer that ends at once still empties the file, because offset 0 starts it over.
  ASSERT_TRUE(local
                  .write(
                      p("ten"), 0, [] { return ProducedChunk::end(); }, CancellationToken())
                  .ok());
  EXPECT_EQ(readFile(p("ten")), "");
  writeFile(p("ten"), "0123456789");
  // Bytes 2 to 4 are overwritten and the rest is kept: "01", "abc", then "56789". A continued
  // write does not cut the file off where it ends.
  ASSERT_TRUE(local.write(p("ten"), 2, producerOf("abc"), CancellationToken()).ok());
  EXPECT_EQ(readFile(p("ten")), "01abc56789");
  // A write from a later offset does not create the file.
  EXPECT_EQ(local.write(p("missing"), 5, producerOf("x"), CancellationToken()).error(),
            ProviderError(PosixError{ENOENT}));
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape.
  ASSERT_TRUE(local
                  .writeText(p("t"),
                             "a\xFF"
                             "b")
                  .ok());
  // The invalid byte comes back as the three-byte UTF-8 replacement character. The size of 3 below
  // shows that this happens on reading: the file still holds "a", \xFF and "b".
  EXPECT_EQ(*local.readText(p("t")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(*local.fileSize(p("t")), 3u);
  EXPECT_FALSE(local.fileSize(p("missing")).has_value());
}

TEST_F(LocalProviderTest, FolderSizeCountsRegularFilesOnly) {
  fs::create_directory(p("d"));
  writeFile(p("d/f"), std::string(100, 'x'));
  writeFile(p("d/.h"), std::string(50, 'x'));
  writeFile(p("big"), std::string(5000, 'x'));
  fs::create_symlink(p("big"), p("d/l"));
  fs::create_directory(p("d/sub"));
  writeFile(p("d/sub/g"), std::string(7, 'x'));
  LocalFileProvider local(p(""), false);
  // 100 + 50 + 7 = 157: hidden and nested files count, while the link to the 5000-byte file and
  // the folders themselves add nothing.
  EXPECT_EQ(*local.folderSize(p("d"), CancellationToken()), 157u);
  ::chmod(p("d/sub").c_str(), 0);
  {
    // Without this, root would read the locked folder anyway and the failure expected below would
    // not occur.
    FileModesApply modes;
    EXPECT_EQ(local.fileSize(p("d/f")), 100u);
    // A folder that cannot be read fails the whole sum instead of giving a total that is too
    // small.
    EXPECT_FALSE(local.folderSize(p("d"), CancellationToken()).ok());
  }
  ::chmod(p("d/sub").c_str(), 0755);
}

// The provider is opened through the link "via", yet its label and home path show the folder the
// link leads to.
TEST_F(LocalProviderTest, LabelShowsTheRealRoot) {
  fs::create_directory(p("real"));
  fs::create_symlink(p("real"), p("via"));
  LocalFileProvider local(p("via"), false);
  EXPECT_EQ(local.label(), "Local \u2014 " + real("real"));
  EXPECT_EQ(*local.homePath(), real("real"));
  EXPECT_EQ(local.origin(), "local");
}

}  // namespace
}  // namespace corvanthel::file_transfer

// Request-named files stay inside the diagnostics directory: names are
// resolved there, ".." and paths leading outside are refused, a planted link
// is never followed and files are created for the owner only.
#include "core/DiagnosticsDirectory.h"
#include "testsupport/ScratchDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace com::veloq::zavuvivivu {
namespace {

// The diagnostics directory "<tmp>/diag" and a sibling "<tmp>/outside"
// holding a file that no request may touch.
class DiagnosticsDirectoryTest : public ::testing::Test {
 protected:
  // Each test gets its own tree, with both directories derived from the scratch path. A failed
  // ASSERT here keeps the test body from running on a half-built tree.
  void SetUp() override {
    root = scratch.path();
    directory = root + "/diag";
    outside = root + "/outside";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::ofstream(outside + "/secret") << "keep";
    setenv("VQ_DIAGNOSTICS_DIR", directory.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_DIAGNOSTICS_DIR");
  }
  static std::string content(const std::string& path) { return testsupport::readFile(path); }
  static bool exists(const std::string& path) {
    // lstat reports on the name itself, so a dangling link would still count as existing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  testsupport::ScratchDirectory scratch{"vqdiag"};
  std::string root, directory, outside;
};

TEST_F(DiagnosticsDirectoryTest, RelativeNamesLandInTheDirectoryForTheOwnerOnly) {
  EXPECT_EQ(DiagnosticsDirectory::path(), directory);
  EXPECT_EQ(DiagnosticsDirectory::resolve("dump.txt"), directory + "/dump.txt");
  // The file does not exist yet and the flags passed lack O_CREAT, so open() itself has to add
  // creation. The caller owns the returned descriptor and closes it.
  int fd = DiagnosticsDirectory::open("dump.txt", O_TRUNC);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat info;
  ASSERT_EQ(stat((directory + "/dump.txt").c_str(), &info), 0);
  // Masking with 0777 drops the file type bits. Exactly 0600 means neither group nor others have
  // access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsDirectoryTest, SubfoldersAndAbsolutePathsInsideAreAccepted) {
  // The subfolder must exist before a name in it resolves; the next test has "missing/x" refused.
  ASSERT_EQ(mkdir((directory + "/sub").c_str(), 0700), 0);
  EXPECT_EQ(DiagnosticsDirectory::resolve("sub/a"), directory + "/sub/a");
  EXPECT_EQ(DiagnosticsDirectory::resolve(directory + "/b"), directory + "/b");
  EXPECT_EQ(DiagnosticsDirectory::resolve("./c"), directory + "/c");
}

TEST_F(DiagnosticsDirectoryTest, NamesLeadingOutsideAreRefused) {
  // Besides names that climb out or are absolute elsewhere, the list holds names that give no file
  // of their own ("", ".", "..", "dir/") and one whose parent directory was not created.
  for (const std::string& name : {std::string("../outside/secret"), std::string(".."), std::string("sub/../../x"),
                                  outside + "/secret", std::string("/etc/passwd"), std::string(""),
                                  std::string("missing/x"), std::string("."), std::string("dir/")}) {
    EXPECT_FALSE(DiagnosticsDirectory::resolve(name).has_value()) << name;
    // With O_TRUNC a wrongly accepted "../outside/secret" would empty that file, which the content
    // check after the loop would show.
    EXPECT_EQ(DiagnosticsDirectory::open(name, O_TRUNC), -1) << name;
  }
  EXPECT_EQ(content(outside + "/secret"), "keep");
}

TEST_F(DiagnosticsDirectoryTest, PlantedLinksAreNotFollowed) {
  // Here the link is the last component of the name; below, "elsewhere" is a link in the middle,
  // so there the parent directory already lies outside.
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (directory + "/planted").c_str()), 0);
  EXPECT_EQ(DiagnosticsDirectory::open("planted", O_TRUNC), -1);
  ASSERT_EQ(symlink(outside.c_str(), (directory + "/elsewhere").c_str()), 0);
  EXPECT_FALSE(DiagnosticsDirectory::resolve("elsewhere/secret").has_value());
  EXPECT_EQ(DiagnosticsDirectory::open("elsewhere/secret", O_APPEND), -1);
  EXPECT_EQ(content(outside + "/secret"), "keep");
}

TEST_F(DiagnosticsDirectoryTest, UnrestrictedThreadsNameFilesFreely) {
  std::string file = outside + "/configured.log";
  {
    // The permission lasts as long as this object. After the inner block the same name is refused
    // again, although the file now exists.
    DiagnosticsDirectory::Unrestricted engineOwn;
    EXPECT_EQ(DiagnosticsDirectory::resolve(file), file);
    int fd = DiagnosticsDirectory::open(file, O_APPEND);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_TRUE(exists(file));
  EXPECT_FALSE(DiagnosticsDirectory::resolve(file).has_value());
}

TEST(DiagnosticsDirectoryDefaultTest, IsTheWorkingDirectoryAtStartUp) {
  unsetenv("VQ_DIAGNOSTICS_DIR");
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(here, resolved), nullptr);
  // The expected value goes through realpath because path() is compared in resolved form. Asking
  // again after chdir("/") must give the same answer, so relative names do not move with the
  // process.
  std::string before = DiagnosticsDirectory::path();
  EXPECT_EQ(before, resolved);
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(DiagnosticsDirectory::path(), before);
  // The working directory belongs to the whole process, so it is put back for tests that run
  // later.
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

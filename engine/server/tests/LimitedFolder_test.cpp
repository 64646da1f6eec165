// The test helper LimitedFolder: a test killed while it holds its folder
// limited leaves nothing that a later run or a plain user cannot remove.
#include "testsupport/LimitedFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport/Eventually.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {
namespace {

// Whether path is a folder that its owner may write into.
bool writableFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// The ways without namespaces change the test's own tree: the folders'
// modes (0500), or a file in the folder's place with the folder moved
// aside. A test process killed with the folder so (its destructor never
// runs) leaves it put back: every folder writable again, the folder in its
// place and no "<folder>.aside".
TEST(LimitedFolderDeathTest, ATestKilledWhileItsFolderIsLimitedLeavesItAsItWas) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    LimitedFolder::Limit limit;
    LimitedFolder::Way way;
  };
  const Case cases[] = {
      {"read-only by its modes", LimitedFolder::kReadOnly, LimitedFolder::kPermissions},
      {"full by a file in its place", LimitedFolder::kFull, LimitedFolder::kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch("limitedfolder_killed");
    const std::string folder = scratch.path() + "/limited";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((folder + "/inner").c_str(), 0700));
    EXPECT_EXIT(
        {
          ::setenv("VQ_TEST_NO_NAMESPACES", "1", 1);
          LimitedFolder limited(scratch.path(), folder, c.limit);
          if (limited.way() != c.way) ::_exit(3);
          limited.fill(::getpid());
          ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(eventually([&] {
      return writableFolder(folder) && writableFolder(folder + "/inner") && ::access((folder + ".aside").c_str(), F_OK) != 0;
    })) << folder << " is left limited";
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::testsupport

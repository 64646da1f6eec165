#include "native/AutoFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvironmentVariable.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq {
namespace {

using zavuvivivu::testsupport::ScopedEnvironmentVariable;
using zavuvivivu::testsupport::filesIn;
using zavuvivivu::testsupport::ScratchDirectory;

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string baseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The environment of every test: no debugging files, no inherited folders.
class AutoFileTest : public ::testing::Test {
 protected:
  ScopedEnvironmentVariable keep_{"VQ_CREATE_LLVM_TMP_FILES", std::nullopt};
  ScopedEnvironmentVariable work_{"VELOQ_WORK", std::nullopt};
  ScopedEnvironmentVariable tmp_{"TMPDIR", std::nullopt};
};

TEST_F(AutoFileTest, AnonymousFilesHaveNoNameAndWorkBothWays) {
  auto_file file = tmpfile("7", "Shop.normal.o", "", true);
  ASSERT_TRUE(file);
  EXPECT_EQ("", file.path());
  std::fputs("object bytes", file.get());
  std::fflush(file.get());
  std::rewind(file.get());
  char back[32] = {};
  ASSERT_NE(nullptr, std::fgets(back, sizeof back, file.get()));
  EXPECT_STREQ("object bytes", back);
  EXPECT_NE(0, ::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(AutoFileTest, NamedFilesInAGivenDirectoryTakePrefixAndTheLast50Characters) {
  ScratchDirectory dir("autofile");
  const std::string name(10, 'a');
  const std::string sixty = name + std::string(50, 'b');
  struct Case {
    std::string name;
    std::string expectedStem;
  } cases[] = {{"Shop.normal.o", "3Shop.normal.o."}, {sixty, "3" + std::string(50, 'b') + "."}};
  for (const Case& c : cases) {
    auto_file file = tmpfile("3", c.name, dir.path(), false);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(dir.path(), directoryOf(file.path()));
    const std::string base = baseNameOf(file.path());
    EXPECT_EQ(c.expectedStem, base.substr(0, base.size() - 6)) << base;
    EXPECT_EQ(0600u, modeOf(file.path()));
    EXPECT_NE(0, ::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
    file.close();
    // Closing never removes a named file.
    EXPECT_EQ(0, ::access(file.path().c_str(), F_OK));
  }
}

// Without a directory, named files go into a private folder (0700) made
// under VELOQ_WORK, else TMPDIR, else the current directory.
TEST_F(AutoFileTest, NamedFilesWithoutADirectoryGoIntoAPrivateFolder) {
  ScratchDirectory work("autofile_work");
  ScratchDirectory tmp("autofile_tmp");
  ScratchDirectory cwd("autofile_cwd");
  char oldCwd[4096];
  ASSERT_NE(nullptr, ::getcwd(oldCwd, sizeof oldCwd));
  ASSERT_EQ(0, ::chdir(cwd.path().c_str()));
  struct Case {
    std::optional<std::string> work, tmp;
    std::string base;
  } cases[] = {{work.path(), tmp.path(), work.path()}, {std::nullopt, tmp.path(), tmp.path()},
               {std::nullopt, std::nullopt, cwd.path()}};
  for (const Case& c : cases) {
    ScopedEnvironmentVariable w("VELOQ_WORK", c.work);
    ScopedEnvironmentVariable t("TMPDIR", c.tmp);
    auto_file file = tmpfile("1", "Shop.so", "", false);
    const std::string folder = directoryOf(file.path());
    EXPECT_EQ(c.base, directoryOf(folder));
    EXPECT_EQ(0u, baseNameOf(folder).rfind("vqnative.", 0)) << folder;
    EXPECT_EQ(0700u, modeOf(folder));
    // The same folder serves later files under the same base.
    auto_file second = tmpfile("2", "Shop.so", "", false);
    EXPECT_EQ(folder, directoryOf(second.path()));
    ::unlink(file.path().c_str());
    ::unlink(second.path().c_str());
  }
  ASSERT_EQ(0, ::chdir(oldCwd));
}

// Before its first folder under a base, a process removes the stale folders
// of its own there, and nothing else; at a clean end its own, empty, goes.
TEST_F(AutoFileTest, StaleFoldersGoAtTheFirstFolderAndOursAtTheEnd) {
  ScratchDirectory base("autofile_stale");
  ScopedEnvironmentVariable t("TMPDIR", base.path());
  const auto make = [&](const std::string& name) {
    const std::string path = base.path() + "/" + name;
    EXPECT_EQ(0, ::mkdir(path.c_str(), 0700)) << name;
    return path;
  };
  // A killed server's folder, with what it left in it.
  const std::string stale = make("vqnative.Stale1");
  ::close(::open((stale + "/1M.so.AbCdEf").c_str(), O_CREAT | O_WRONLY, 0600));
  // One that a live process holds (another open file description of ours
  // stands for it: a flock conflicts between descriptions).
  const std::string held = make("vqnative.Held12");
  const int holder = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));
  make("notours.Abcdef");
  ASSERT_EQ(0, ::symlink(held.c_str(), (base.path() + "/vqnative.Linked").c_str()));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, ::chown(make("vqnative.Theirs").c_str(), 65534, 65534));
  }

  std::string folder;
  {
    auto_file file = tmpfile("1", "Shop.so", "", false);
    folder = baseNameOf(directoryOf(file.path()));
    ::unlink(file.path().c_str());
  }
  std::vector<std::string> expected = {"notours.Abcdef", "vqnative.Held12", "vqnative.Linked", folder};
  if (root) expected.push_back("vqnative.Theirs");
  std::vector<std::string> found = filesIn(base.path());
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, found);

  removePrivateFolders();
  expected.erase(std::find(expected.begin(), expected.end(), folder));
  found = filesIn(base.path());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(expected, found);
  ::close(holder);
}

// A directory that cannot take the file is an error; nothing is made in the
// current directory instead.
TEST_F(AutoFileTest, AnUnusableDirectoryFailsWithoutFallingBack) {
  ScratchDirectory cwd("autofile_nofallback");
  char oldCwd[4096];
  ASSERT_NE(nullptr, ::getcwd(oldCwd, sizeof oldCwd));
  ASSERT_EQ(0, ::chdir(cwd.path().c_str()));
  try {
    tmpfile("1", "Shop.normal.o", cwd.path() + "/missing", false);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string error = e.what();
    EXPECT_EQ(0u, error.rfind("Could not create temporary file: " + cwd.path() + "/missing/1Shop", 0)) << error;
    const std::string reason = ": No such file or directory";
    EXPECT_EQ(error.size() - reason.size(), error.rfind(reason)) << error;
  }
  EXPECT_TRUE(filesIn(cwd.path()).empty());
  ASSERT_EQ(0, ::chdir(oldCwd));
}

// A write is whole or gives the system's error of the write that failed:
// /dev/full takes no byte (ENOSPC), as a full file system does.
TEST_F(AutoFileTest, WriteAllWritesEveryByteOrGivesTheSystemsError) {
  auto_file file = tmpfile("7", "Shop.normal.o", "", true);
  const std::string bytes(200000, 'o');
  EXPECT_EQ(0, file.writeAll(bytes));
  struct stat st {};
  ASSERT_EQ(0, ::fstat(file.fd(), &st));
  EXPECT_EQ(static_cast<off_t>(bytes.size()), st.st_size);

  auto_file full(std::fopen("/dev/full", "wbe"), "/dev/full");
  ASSERT_TRUE(full);
  EXPECT_EQ(ENOSPC, full.writeAll(bytes));
  EXPECT_EQ(EBADF, auto_file().writeAll(bytes));
}

TEST_F(AutoFileTest, DebuggingKeepsAnonymousRequestsAsNamedFiles) {
  ScratchDirectory dir("autofile_keep");
  ScopedEnvironmentVariable keep("VQ_CREATE_LLVM_TMP_FILES", "1");
  std::string path;
  {
    auto_file file = tmpfile("0", "symtab.o", dir.path(), true);
    path = file.path();
    EXPECT_EQ(dir.path(), directoryOf(path));
  }
  EXPECT_EQ(0, ::access(path.c_str(), F_OK));
}

TEST_F(AutoFileTest, MovingClosesTheTargetAndEmptiesTheSource) {
  ScratchDirectory dir("autofile_move");
  auto_file target = tmpfile("t", "a", dir.path(), false);
  const int targetFd = target.fd();
  auto_file source = tmpfile("s", "b", dir.path(), false);
  const std::string sourcePath = source.path();
  target = std::move(source);
  EXPECT_EQ(-1, ::fcntl(targetFd, F_GETFD));  // the old stream was closed
  EXPECT_EQ(sourcePath, target.path());
  EXPECT_FALSE(source);
  EXPECT_EQ("", source.path());
  EXPECT_EQ(-1, source.fd());
  auto_file moved(std::move(target));
  EXPECT_EQ(sourcePath, moved.path());
  EXPECT_FALSE(target);
}

}  // namespace
}  // namespace com::veloq

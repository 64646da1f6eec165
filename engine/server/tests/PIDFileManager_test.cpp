// The PID file: written and locked, stale files taken over only when they
// hold a bare number, a running server's file never touched, parents made
// owner-only.
#include "server/PIDFileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "testsupport/ScratchDirectory.h"

namespace com::veloq {
namespace {

using zavuvivivu::testsupport::readFile;
using zavuvivivu::testsupport::ScratchDirectory;

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// manager opens it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The message of the failure of open(name), empty when it succeeds.
std::string openFailure(PIDFileManager& manager, const std::string& name) {
  // Only std::runtime_error becomes a message; an exception of another type escapes and fails the
  // calling test.
  try {
    manager.open(name);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Bare digits without a newline, since the tests compare the whole file with this text.
std::string ownPid() { return std::to_string(::getpid()); }

TEST(PIDFileManagerTest, ANewFileHoldsTheProcessIdAndGoesOnRemove) {
  ScratchDirectory dir("pidfile");
  const std::string path = dir.path() + "/server.pid";
  PIDFileManager manager;
  manager.open(path);
  EXPECT_EQ(readFile(path), ownPid());
  EXPECT_EQ(manager.name(), path);
  // Removing deletes the file and also clears the manager's name.
  manager.remove();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_EQ(manager.name(), "");
}

TEST(PIDFileManagerTest, AnEmptyNameWritesNothing) {
  PIDFileManager manager;
  EXPECT_EQ(openFailure(manager, ""), "");
  EXPECT_EQ(manager.name(), "");
}

// What an existing file holds, and whether it is taken over.
struct ExistingFileCase {
  const char* content;
  bool reused;
};

class PIDFileExistingTest : public ::testing::TestWithParam<ExistingFileCase> {};

TEST_P(PIDFileExistingTest, OnlyABareNumberIsTakenOver) {
  ScratchDirectory dir("pidfile");
  const std::string path = dir.path() + "/server.pid";
  writeFile(path, GetParam().content);
  PIDFileManager manager;
  const std::string failure = openFailure(manager, path);
  if (GetParam().reused) {
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(path), ownPid());
  } else {
    EXPECT_EQ(failure, "Failed to create PID file " + path + ": doesn't look like a PID file");
    EXPECT_EQ(readFile(path), GetParam().content);
    EXPECT_EQ(manager.name(), "");
  }
}

// A single stray byte is enough for a refusal: "123" is taken over but "123\n" is not, and neither
// is an empty file. 99999999 is accepted although it lies above Linux's largest process id,
// 4194304.
INSTANTIATE_TEST_SUITE_P(Contents, PIDFileExistingTest,
                         ::testing::Values(ExistingFileCase{"123", true}, ExistingFileCase{"99999999", true},
                                           ExistingFileCase{"123\n", false}, ExistingFileCase{"12ab", false},
                                           ExistingFileCase{"hello", false}, ExistingFileCase{"", false}));

TEST(PIDFileManagerTest, AFileLockedByARunningProcessIsRefusedAndLeftAsItIs) {
  ScratchDirectory dir("pidfile");
  const std::string path = dir.path() + "/server.pid";
  // The pipe orders the two processes: the child writes its byte only after open() has returned,
  // so the parent looks at a file that is already written and locked.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child leaves only through _exit or the kill below, so it never runs the rest of the test
  // or removes the scratch folder it shares with the parent. Its pause() keeps the manager, and
  // with it the lock, alive.
  if (holder == 0) {
    // The running server: its own PID file, written and locked.
    PIDFileManager running;
    try {
      running.open(path);
    } catch (...) {
      ::_exit(2);
    }
    char c = 'x';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::string before = readFile(path);
  EXPECT_EQ(before, std::to_string(holder));

  PIDFileManager second;
  EXPECT_EQ(openFailure(second, path),
            "Failed to create PID file " + path + ": Failed to lock PID file because it's open in another process");
  EXPECT_EQ(readFile(path), before);

  ::kill(holder, SIGKILL);
  // The child must be reaped before the retry: kill() returns without waiting for the death, and
  // the lock goes only when the child's descriptors are closed. The same manager is then used
  // again, so a refused open must leave it usable.
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Once the holder is gone its digits are a stale file like any other.
  EXPECT_EQ(openFailure(second, path), "");
  EXPECT_EQ(readFile(path), ownPid());
}

TEST(PIDFileManagerTest, MissingDirectoriesAreMadeOwnerOnly) {
  ScratchDirectory dir("pidfile");
  const std::string path = dir.path() + "/run/veloq/server.pid";
  PIDFileManager manager;
  manager.open(path);
  // Both missing levels are checked, not just the innermost. The mask 07777 takes in the set-id
  // and sticky bits too, so exactly 0700 is required.
  for (const std::string& made : {dir.path() + "/run", dir.path() + "/run/veloq"}) {
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  EXPECT_EQ(readFile(path), ownPid());
}

TEST(PIDFileManagerTest, AParentThatIsAFileIsRefused) {
  ScratchDirectory dir("pidfile");
  writeFile(dir.path() + "/plain", "x");
  PIDFileManager manager;
  const std::string path = dir.path() + "/plain/server.pid";
  EXPECT_EQ(openFailure(manager, path),
            "Failed to create PID file " + path + ": Path already exists and is not a directory");
}

TEST(PIDFileManagerTest, APathOf4096BytesIsRefusedWithoutTouchingTheDisk) {
  ScratchDirectory dir("pidfile");
  std::string path = dir.path() + "/";
  // Pads the path to exactly kMaxPathBytes, the shortest length refused. The one long name would
  // also exceed the file system's limit for a name, so the expected message shows that the length
  // is checked first.
  path += std::string(PIDFileManager::kMaxPathBytes - path.size(), 'p');
  ASSERT_EQ(path.size(), PIDFileManager::kMaxPathBytes);
  PIDFileManager manager;
  EXPECT_EQ(openFailure(manager, path), "Failed to create PID file " + path + ": Path too long (4096 bytes or more)");
}

TEST(PIDFileManagerTest, ADeepPathIsCreatedWithoutExhaustingTheStack) {
  ScratchDirectory dir("pidfile");
  // Each turn adds two bytes, so the loop stops at 3000 or 3001 and the file name's 11 bytes bring
  // the path to 3012 at most: well over a thousand nested folders, yet below the 4096-byte limit.
  std::string path = dir.path();
  while (path.size() < 3000) path += "/d";
  path += "/server.pid";
  PIDFileManager manager;
  EXPECT_EQ(openFailure(manager, path), "");
  EXPECT_EQ(readFile(path), ownPid());
}

}  // namespace
}  // namespace com::veloq

/*
 * Exercises the log targets handed out by FileWrapper against real files, FIFOs and descriptors in
 * a fresh temporary directory. A FileWrapperRef obtained by name shares one FileWrapper with other
 * references to the same name, so a reopen through one of them is seen by the rest, and the
 * descriptor is closed with the last. The tests write straight to fd() and then read the file back
 * or compare inodes to see where the text went. Targets that cannot be opened fall back to
 * descriptor 2, which is why so many checks compare fd() with 2.
 */
#include "logging/FileWrapper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::logging {
namespace {

// F_GETFD changes nothing and fails for a number that is not open. It says nothing about which
// file is behind the number: once another open has reused it, the answer is true again.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Whether fd is open on the file that path names now.
bool refersTo(int fd, const std::string& path) {
  // Inode numbers are unique only within one file system, so the device has to match as well. If
  // the path names nothing, as after a rename, stat fails and the result is false.
  struct stat byFd {};
  struct stat byPath {};
  return fstat(fd, &byFd) == 0 && stat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
         byFd.st_ino == byPath.st_ino;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns void because ASSERT_EQ needs that. A short or failed write marks the test as failed but
// leaves only this helper, so the caller goes on.
void writeText(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << strerror(errno);
}

class FileWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/vq_filewrapper_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  // The references in the test bodies are locals and are released before this runs.
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

TEST_F(FileWrapperTest, OneDescriptorPerNameClosedWithTheLastReference) {
  const std::string file = path("shared.log");
  // Declared outside the block so that the bare number can still be checked when the references
  // are gone.
  int fd;
  {
    FileWrapperRef first = FileWrapper::getFileWrapper(file.c_str(), false);
    fd = first.fd();
    EXPECT_TRUE(refersTo(fd, file));
    EXPECT_FALSE(first.console());
    {
      FileWrapperRef second = FileWrapper::getFileWrapper(file.c_str(), false);
      EXPECT_EQ(second.wrapper(), first.wrapper());
      EXPECT_EQ(second.fd(), fd);
      // A copy counts as a reference of its own. Three exist here; two end with the inner block,
      // and first alone has to keep the file open.
      FileWrapperRef copy(second);
      EXPECT_EQ(copy.fd(), fd);
    }
    EXPECT_TRUE(refersTo(fd, file)) << "closed while a reference remained";
    writeText(first.fd(), "still open\n");
  }
  // Nothing is opened between the release and this check, so the number cannot have been taken
  // again.
  EXPECT_FALSE(isOpen(fd));
  EXPECT_EQ(readFile(file), "still open\n");
}

// Targets are shared by the text of the name, not by the file it leads to: the extra "./" is
// enough to get a second wrapper and a second descriptor on the same inode.
TEST_F(FileWrapperTest, DifferentSpellingsOfOneFileAreTwoTargets) {
  const std::string plain = path("spelled.log");
  const std::string dotted = path("./spelled.log");
  FileWrapperRef a = FileWrapper::getFileWrapper(plain.c_str(), false);
  FileWrapperRef b = FileWrapper::getFileWrapper(dotted.c_str(), false);
  EXPECT_NE(a.wrapper(), b.wrapper());
  EXPECT_NE(a.fd(), b.fd());
  EXPECT_TRUE(refersTo(b.fd(), plain));
}

TEST_F(FileWrapperTest, ASharedTargetIsNotTruncatedAgain) {
  const std::string file = path("keep.log");
  // The temporary stream is closed at the end of the statement, so the old line is in the file
  // before the wrapper opens it.
  std::ofstream(file) << "old line\n";
  FileWrapperRef appending = FileWrapper::getFileWrapper(file.c_str(), false);
  writeText(appending.fd(), "appended\n");
  // The target already exists, so the request to truncate is not applied: the wrapper keeps the
  // setting of its first reference, and both lines survive.
  FileWrapperRef truncating = FileWrapper::getFileWrapper(file.c_str(), true);
  EXPECT_EQ(truncating.wrapper(), appending.wrapper());
  EXPECT_FALSE(truncating.wrapper()->truncate());
  EXPECT_EQ(readFile(file), "old line\nappended\n");
}

// Counterpart of the test above: here no reference exists yet, so the truncate argument takes
// effect and the old line is gone.
TEST_F(FileWrapperTest, TruncatesWhenOpenedWithTruncate) {
  const std::string file = path("fresh.log");
  std::ofstream(file) << "old line\n";
  FileWrapperRef ref = FileWrapper::getFileWrapper(file.c_str(), true);
  writeText(ref.fd(), "new\n");
  EXPECT_EQ(readFile(file), "new\n");
}

TEST_F(FileWrapperTest, StandardStreamsAndHandedInDescriptorsAreNeverClosed) {
  struct Case {
    const char* name;
    int fd;
  } cases[] = {{"stdout", 1}, {"stderr", 2}, {"", 2}};
  for (const Case& c : cases) {
    // Both references end with each round, so the next one looks the name up afresh and a stream
    // is released three times before isOpen checks it.
    for (int round = 0; round < 3; ++round) {
      FileWrapperRef a = FileWrapper::getFileWrapper(c.name, false);
      FileWrapperRef b = FileWrapper::getFileWrapper(c.name, true);
      EXPECT_EQ(a.fd(), c.fd) << '"' << c.name << '"';
      EXPECT_TRUE(a.wrapper()->reopen());
      // Checked after the reopen through a, so it also shows that reopening leaves a standard
      // stream on its number.
      EXPECT_EQ(b.fd(), c.fd) << '"' << c.name << '"';
    }
    EXPECT_TRUE(isOpen(c.fd)) << '"' << c.name << '"';
  }

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    // Passing a number instead of a name selects the overload for descriptors, which does not
    // share: the same number twice gives two wrappers.
    FileWrapperRef a = FileWrapper::getFileWrapper(pipeFds[1]);
    FileWrapperRef b = FileWrapper::getFileWrapper(pipeFds[1]);
    EXPECT_NE(a.wrapper(), b.wrapper()) << "each handed-in descriptor gets a target of its own";
    EXPECT_EQ(a.fd(), pipeFds[1]);
    EXPECT_EQ(a.wrapper()->path(), "");
  }
  EXPECT_TRUE(isOpen(pipeFds[1]));
  {
    // A handed-in descriptor has no name to open again: it moves to
    // standard error, and the descriptor stays the caller's.
    FileWrapperRef ref = FileWrapper::getFileWrapper(pipeFds[1]);
    // Ending up on standard error counts as success here, unlike a named target whose path still
    // cannot be opened, where reopen returns false.
    EXPECT_TRUE(ref.wrapper()->reopen());
    EXPECT_EQ(ref.fd(), 2);
  }
  EXPECT_TRUE(isOpen(pipeFds[1]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(FileWrapperTest, MissingDirectoriesAreCreated) {
  const std::string file = path("a/b/c/deep.log");
  FileWrapperRef ref = FileWrapper::getFileWrapper(file.c_str(), false);
  // Rules out the fallback, which would also give a usable descriptor.
  EXPECT_NE(ref.fd(), 2);
  EXPECT_TRUE(refersTo(ref.fd(), file));
}

// Covers two points of failure: a parent directory that cannot be made because a plain file is in
// its place, and a path that is itself a directory. Each has its own message.
TEST_F(FileWrapperTest, UnopenablePathsFallBackToStandardErrorAndAreShared) {
  const std::string blocker = path("plainfile");
  std::ofstream(blocker) << "x";
  const std::string underFile = blocker + "/sub/x.log";
  const std::string directory = path("adir");
  std::filesystem::create_directory(directory);

  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {underFile, "Could not create directory for logfile \"" + underFile +
                      "\": Not a directory; logging to standard error instead\n"},
      {directory, "Unable to open logfile \"" + directory + "\": Is a directory; logging to standard error instead\n"},
  };
  for (const Case& c : cases) {
    // Capturing redirects what descriptor 2 points to but keeps the number, so the fallback still
    // reports 2. GetCapturedStderr ends the capture, which must happen before the next one starts.
    testing::internal::CaptureStderr();
    FileWrapperRef first = FileWrapper::getFileWrapper(c.name.c_str(), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(first.fd(), 2);

    // Later references share the fallback without trying again.
    testing::internal::CaptureStderr();
    FileWrapperRef second = FileWrapper::getFileWrapper(c.name.c_str(), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(second.wrapper(), first.wrapper());
    EXPECT_EQ(second.fd(), 2);

    // A reopen that fails as the open did has nothing new to say.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(first.wrapper()->reopen());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(second.fd(), 2);
  }
  EXPECT_TRUE(isOpen(2));
}

// Only a regular file is a log target: a FIFO would hold the open until a
// reader comes, and every line once its reader stops reading; a device may
// too. Each is refused at once, named with why, and the log goes to
// standard error; refusalOf says the same without the fallback.
TEST_F(FileWrapperTest, AFifoOrADeviceIsRefusedAtOnceWithWhy) {
  const std::string fifo = path("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string regularOnly = " (a log file must be a regular file)";
  struct Case {
    std::string name;
    bool readerHeld;  // a reader that never reads, as a stalled program
    std::string reason;
  } cases[] = {
      {fifo, false, "Unable to open logfile \"" + fifo + "\": it is a FIFO that no process reads" + regularOnly},
      {fifo, true, "Unable to open logfile \"" + fifo + "\": it is a FIFO" + regularOnly},
      {"/dev/null", false, "Unable to open logfile \"/dev/null\": it is a device" + regularOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Without O_NONBLOCK this open would wait for a writer. Holding the reader changes only the
    // wording of the reason, which then drops "that no process reads"; the FIFO is refused either
    // way.
    const int reader = c.readerHeld ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    // For cases without a reader the descriptor is -1 and both sides are false; for the other case
    // this stops the test if the FIFO could not be opened.
    ASSERT_EQ(reader >= 0, c.readerHeld);
    EXPECT_EQ(FileWrapper::refusalOf(c.name), c.reason);
    testing::internal::CaptureStderr();
    {
      FileWrapperRef ref = FileWrapper::getFileWrapper(c.name.c_str(), false);
      EXPECT_EQ(ref.fd(), 2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reason + "; logging to standard error instead\n");
    if (reader >= 0) close(reader);
  }
  EXPECT_EQ(FileWrapper::refusalOf(path("plain.log")), "");
  EXPECT_EQ(FileWrapper::refusalOf("stderr"), "");
  EXPECT_TRUE(isOpen(2));
}

// Once the path could be opened, a new failure is a new report.
TEST_F(FileWrapperTest, AFailureAfterTheTargetOpenedIsReportedAgain) {
  const std::string directory = path("comesandgoes");
  std::filesystem::create_directory(directory);
  const std::string message =
      "Unable to open logfile \"" + directory + "\": Is a directory; logging to standard error instead\n";
  testing::internal::CaptureStderr();
  FileWrapperRef ref = FileWrapper::getFileWrapper(directory.c_str(), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  // Frees the name, so that the reopen can create a regular file where the directory was.
  std::filesystem::remove(directory);
  EXPECT_TRUE(ref.wrapper()->reopen());
  EXPECT_NE(ref.fd(), 2);
  // This time it removes the log file made by the reopen. The wrapper still holds that file open,
  // and the new directory blocks the path for the next attempt.
  std::filesystem::remove(directory);
  std::filesystem::create_directory(directory);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ref.wrapper()->reopen());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
}

TEST_F(FileWrapperTest, ReopenAfterRenameMovesEverySharingReference) {
  const std::string file = path("rotate.log");
  FileWrapperRef a = FileWrapper::getFileWrapper(file.c_str(), false);
  FileWrapperRef b = FileWrapper::getFileWrapper(file.c_str(), false);
  writeText(a.fd(), "before\n");
  // A rename does not affect an open descriptor: until the reopen, both references stay on the
  // file now called rotate.log.1.
  ASSERT_EQ(rename(file.c_str(), path("rotate.log.1").c_str()), 0);

  // Done through b, yet a must move too, since both use one wrapper.
  EXPECT_TRUE(b.wrapper()->reopen());
  EXPECT_TRUE(refersTo(a.fd(), file));
  EXPECT_TRUE(refersTo(b.fd(), file));
  writeText(a.fd(), "after a\n");
  writeText(b.fd(), "after b\n");
  EXPECT_EQ(readFile(path("rotate.log.1")), "before\n");
  EXPECT_EQ(readFile(file), "after a\nafter b\n");
}

// A log file must not stay open in the programs the process starts: neither
// as first opened nor after a reopen has re-pointed its descriptor.
TEST_F(FileWrapperTest, LogFilesAreClosedOnExec) {
  const std::string file = path("exec.log");
  FileWrapperRef ref = FileWrapper::getFileWrapper(file.c_str(), false);
  // On the fallback, the flag checks below would examine standard error instead of a log file.
  ASSERT_NE(ref.fd(), 2);
  EXPECT_NE(fcntl(ref.fd(), F_GETFD) & FD_CLOEXEC, 0) << "as opened";
  ASSERT_EQ(rename(file.c_str(), path("exec.log.1").c_str()), 0);
  ASSERT_TRUE(ref.wrapper()->reopen());
  ASSERT_TRUE(refersTo(ref.fd(), file));
  // The flag belongs to the descriptor, not to the open file, and dup2 leaves it clear on its
  // target, so it has to hold anew after the switch.
  EXPECT_NE(fcntl(ref.fd(), F_GETFD) & FD_CLOEXEC, 0) << "after reopen";
}

TEST_F(FileWrapperTest, ReopenLeavesStandardErrorOnceThePathCanBeOpened) {
  const std::string blocker = path("notadir");
  std::ofstream(blocker) << "x";
  const std::string file = blocker + "/later.log";
  testing::internal::CaptureStderr();
  FileWrapperRef a = FileWrapper::getFileWrapper(file.c_str(), false);
  FileWrapperRef b(a);
  // Ends the capture and drops the fallback message, which is not under test here.
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(a.fd(), 2);

  // With the plain file gone its name is free, so the reopen has to create a directory there
  // before it can open the log.
  std::filesystem::remove(blocker);
  EXPECT_TRUE(a.wrapper()->reopen());
  EXPECT_NE(a.fd(), 2);
  EXPECT_EQ(b.fd(), a.fd());
  EXPECT_TRUE(refersTo(b.fd(), file));
}

TEST_F(FileWrapperTest, AssignmentMovesToTheOtherTarget) {
  const std::string one = path("one.log");
  const std::string two = path("two.log");
  FileWrapperRef ref = FileWrapper::getFileWrapper(one.c_str(), false);
  int oneFd = ref.fd();
  // The sole reference is assigned to itself: letting go of the target before taking it again
  // would close the file.
  ref = ref;
  EXPECT_TRUE(refersTo(ref.fd(), one));

  // The right side is opened while one.log is still held, so the new descriptor cannot get the old
  // number and isOpen(oneFd) gives a clear answer.
  ref = FileWrapper::getFileWrapper(two.c_str(), false);
  EXPECT_TRUE(refersTo(ref.fd(), two));
  EXPECT_FALSE(isOpen(oneFd)) << "the last reference moved away";

  // Reassigning the same name keeps the target open throughout.
  int twoFd = ref.fd();
  ref = FileWrapper::getFileWrapper(two.c_str(), false);
  EXPECT_EQ(ref.fd(), twoFd);
  EXPECT_TRUE(refersTo(twoFd, two));

  // An empty reference has no wrapper, but its fd() still answers 2, so there is somewhere to
  // write.
  ref = FileWrapperRef();
  EXPECT_EQ(ref.wrapper(), nullptr);
  EXPECT_EQ(ref.fd(), 2);
  EXPECT_FALSE(isOpen(twoFd));
}

// Services write through their reference without the lookup lock while
// another service reopens the shared target: no write may fail or go astray,
// and every line ends up in the file.
TEST_F(FileWrapperTest, ReopenUnderConcurrentWritesLosesNothing) {
  const std::string file = path("busy.log");
  const std::string line = "0123456789abcdef\n";
  constexpr int kWriters = 4;
  constexpr int kLines = 2000;
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      FileWrapperRef ref = FileWrapper::getFileWrapper(file.c_str(), false);
      for (int i = 0; i < kLines; ++i) {
        // Asks for fd() before each write instead of keeping the number, as a reopen may come
        // between two lines.
        if (write(ref.fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) failures.fetch_add(1);
      }
    });
  }
  // Opening other files meanwhile reuses any descriptor number set free.
  std::thread reopener([&] {
    FileWrapperRef ref = FileWrapper::getFileWrapper(file.c_str(), false);
    while (!stop) {
      ref.wrapper()->reopen();
      FileWrapperRef other = FileWrapper::getFileWrapper(path("other.log").c_str(), false);
    }
  });
  for (auto& t : writers) t.join();
  // Set only after the writers are joined, so reopening goes on until their last line.
  stop = true;
  reopener.join();

  EXPECT_EQ(failures.load(), 0);
  // The order of lines between threads is not fixed, so the size is compared: 17 bytes * 4 writers
  // * 2000 lines = 136000.
  EXPECT_EQ(readFile(file).size(), line.size() * kWriters * kLines);
  // A line written to a recycled descriptor number could turn up in this file.
  EXPECT_EQ(readFile(path("other.log")), "");
}

}  // namespace
}  // namespace com::veloq::logging

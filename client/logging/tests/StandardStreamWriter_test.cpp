#include "logging/StandardStreamWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace com::veloq::logging {
namespace {

// A pipe of one page whose reading end the test reads only when it says.
class UnreadPipe {
 public:
  UnreadPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[0], F_SETPIPE_SZ, 4096);
  }
  ~UnreadPipe() {
    closeReader();
    close(fds_[1]);
  }
  int writer() const { return fds_[1]; }
  // All the pipe holds now.
  std::string drain() {
    std::string read;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fds_[0], chunk, sizeof chunk)) > 0;) read.append(chunk, static_cast<size_t>(got));
    return read;
  }
  void closeReader() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2];
};

struct DropCase {
  const char* name;
  // One that leaves room in the pipe's page takes no more than a line that
  // fits the room; past the page, a line is cut inside.
  size_t lineBytes;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class StandardStreamWriterDropTest : public ::testing::TestWithParam<DropCase> {};

// A pipe nobody reads takes what it can; the rest, and every line after,
// is dropped and counted; once read, the count comes first, on a line of
// its own, then the lines that follow, in order.
TEST_P(StandardStreamWriterDropTest, WhatAnUnreadPipeCannotTakeIsCountedOnceItIsRead) {
  UnreadPipe pipe;
  StandardStreamWriter writer(pipe.writer());
  const std::string line(GetParam().lineBytes, 'x');
  int written = 0;
  while (writer.droppedNow() == 0 && written < 1000) {
    ASSERT_EQ(writer.write(line.data(), line.size(), true), static_cast<ssize_t>(line.size() + 1));
    ++written;
  }
  ASSERT_EQ(writer.droppedNow(), 1u);
  for (int more = 0; more < 3; ++more) writer.write(line.data(), line.size(), true);
  EXPECT_EQ(writer.droppedNow(), 4u);

  pipe.drain();
  writer.write("first\n", 6);
  writer.write("second", 6, true);
  const std::string after = pipe.drain();
  const size_t count = after.find("4 lines were dropped: nobody read standard error for ");
  ASSERT_NE(count, std::string::npos) << after;
  EXPECT_TRUE(count == 0 || after[count - 1] == '\n') << after;
  EXPECT_EQ(after.substr(after.find('\n', count) + 1), "first\nsecond\n");
  EXPECT_EQ(writer.droppedNow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, StandardStreamWriterDropTest,
                         ::testing::Values(DropCase{"Short", 60}, DropCase{"LeavingRoomInItsPage", 3000},
                                           DropCase{"LongerThanThePipe", 6000}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return info.param.name; });

TEST(StandardStreamWriterTest, AFileTakesEveryLineWhole) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  StandardStreamWriter writer(fileno(file));
  const std::string big(100000, 'y');
  EXPECT_EQ(writer.write("one", 3, true), 4);
  EXPECT_EQ(writer.write(big.data(), big.size(), true), static_cast<ssize_t>(big.size() + 1));
  EXPECT_EQ(writer.write("two\n", 4), 4);
  rewind(file);
  std::string read;
  for (int c; (c = fgetc(file)) != EOF;) read += static_cast<char>(c);
  fclose(file);
  EXPECT_EQ(read, "one\n" + big + "\ntwo\n");
  EXPECT_EQ(writer.droppedNow(), 0u);
}

TEST(StandardStreamWriterTest, APipeWhoseReaderIsGoneFailsWithEpipe) {
  UnreadPipe pipe;
  StandardStreamWriter writer(pipe.writer());
  pipe.closeReader();
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  errno = 0;
  const ssize_t written = writer.write("gone", 4, true);
  const int error = errno;
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(written, -1);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
}  // namespace com::veloq::logging

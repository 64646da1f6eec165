// A FIFO read so that a stop can end the wait for its input: a writer's
// bytes to its end, or at once the end when the wake descriptor is made
// readable, with or without a writer.
#include "core/FifoInput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <istream>
#include <iterator>
#include <string>
#include <thread>

#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

// A FIFO in a scratch folder and a wake pipe.
class FifoInputTest : public ::testing::Test {
 protected:
  FifoInputTest() : dir_("fifoinput"), fifo_(dir_.path() + "/input") {
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
  }
  ~FifoInputTest() override {
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  void wake() { ASSERT_EQ(::write(wake_[1], "x", 1), 1); }
  static std::string readAll(FifoInput& input) {
    std::istream in(&input);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::ScratchDirectory dir_;
  const std::string fifo_;
  int wake_[2] = {-1, -1};
};

TEST_F(FifoInputTest, AWritersBytesAreReadToItsEnd) {
  FifoInput input(fifo_, wake_[0]);
  ASSERT_TRUE(input.opened()) << "the open waited for a writer or failed";
  EXPECT_TRUE(FifoInput::isFifo(fifo_));
  std::thread writer([this] {
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string text(100000, 'a');
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
  EXPECT_EQ(readAll(input), std::string(100000, 'a'));
  EXPECT_FALSE(input.woken());
  writer.join();
}

// Woken with no writer yet, and woken with a writer that stalls: the
// stream ends at once either way.
TEST_F(FifoInputTest, AWakeEndsTheWaitForInputAtOnce) {
  for (const bool writes : {false, true}) {
    FifoInput input(fifo_, wake_[0]);
    ASSERT_TRUE(input.opened());
    int writer = -1;
    if (writes) {
      writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, "half", 4), 4);
    }
    std::thread waker([this] { wake(); });
    const std::string read = readAll(input);
    waker.join();
    EXPECT_TRUE(input.woken()) << writes;
    EXPECT_TRUE(read.empty() || read == "half") << read;
    if (writer >= 0) ::close(writer);
    // The wake stays readable for the next test round: drain it.
    char drained;
    ASSERT_EQ(::read(wake_[0], &drained, 1), 1);
  }
}

TEST_F(FifoInputTest, AFileThatIsNoFifoIsToldApart) {
  EXPECT_FALSE(FifoInput::isFifo(dir_.path()));
  EXPECT_FALSE(FifoInput::isFifo(dir_.path() + "/none"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

// FifoInput: a FIFO read so that a stop can end the wait for its input. It
// is opened without waiting for a writer, and each read waits (poll) on
// the FIFO and on a wake descriptor together: once the wake descriptor is
// readable the stream ends at once, as if the input had ended, and woken()
// says so. Otherwise it reads as a blocking open and read would: the first
// writer's bytes, to the end when the last writer closes.
//
//   FifoInput input(path, wakeFd);
//   if (input.opened()) { std::istream in(&input); ... }
//
// Thread safety: one thread reads; the wake descriptor may be made
// readable from any thread.
#ifndef VQENGINE_CORE_FIFOINPUT_H
#define VQENGINE_CORE_FIFOINPUT_H

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

namespace com::veloq::zavuvivivu {

class FifoInput : public std::streambuf {
 public:
  // Opens path for reading; wakeFd is the descriptor whose input ends the
  // reading (the caller keeps it).
  FifoInput(const std::string& path, int wakeFd);
  ~FifoInput() override;
  FifoInput(const FifoInput&) = delete;
  FifoInput& operator=(const FifoInput&) = delete;

  // Whether path is a FIFO (without following it further than stat does).
  static bool isFifo(const std::string& path);

  // False when the open failed (errno tells why).
  bool opened() const { return fd_ >= 0; }
  // True once the wake descriptor ended the reading.
  bool woken() const { return woken_; }

 protected:
  int_type underflow() override;

 private:
  int fd_;
  int wakeFd_;
  bool woken_ = false;
  // On the heap: the reading thread's stack may be small.
  static constexpr size_t kBufferBytes = 65536;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace com::veloq::zavuvivivu

#endif

// StandardStreamWriter: writes text to standard output or standard error so
// that a pipe nobody reads never holds the writing thread for long.
//
// When the stream is a pipe (or a FIFO) each write is one that does not
// wait (pwritev2 with RWF_NOWAIT on the stream's own descriptor, which
// stdio and child processes go on sharing as it is; on a kernel that cannot
// do that for a pipe, a non-blocking descriptor of the writer's own for the
// same pipe). A text that finds the pipe full waits at most kStallGraceMs
// for room; if none comes, the rest of it is dropped and the stream counts
// as stalled: later texts are written if the pipe takes them at once and
// dropped otherwise, without waiting. The first text the pipe takes again
// is preceded by one line that says how many were dropped and for how long
// nobody read. On a terminal, a file or a socket a write is the blocking
// write it always was; the kind of stream is taken at first use, and a
// pipe's descriptor later pointed at a file or a terminal (dup2) is
// written as such. Texts keep their order: each is written whole (or
// dropped) under the writer's lock before the next.
//
// Thread safety: write() may be called on any thread at once; it is not
// async-signal-safe (the crash path writes only what the stream takes at
// once, by itself).
#ifndef VQCLIENT_LOGGING_STANDARDSTREAMWRITER_H
#define VQCLIENT_LOGGING_STANDARDSTREAMWRITER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace com::veloq::logging {

class StandardStreamWriter {
 public:
  // How long a text waits for a full pipe before the stream counts as
  // stalled: a reader that takes anything within it loses nothing (a test's
  // reader on a loaded machine, a `tee` on a slow disk).
  static constexpr int kStallGraceMs = 2000;

  // The writer of descriptor 1 or 2, made on first use and never destroyed
  // (lines are written while the process ends); null for any other fd.
  // When both are one pipe, both have the writer of standard output.
  static StandardStreamWriter* of(int fd);

  // A writer of fd, which the caller keeps open (a test's pipe); of()
  // gives the process's own.
  explicit StandardStreamWriter(int fd);
  ~StandardStreamWriter();

  // Writes text (and a newline after it when newline is set). Returns the
  // bytes counted as written, dropped ones included, or -1 with errno set
  // when the stream fails (a closed pipe, a full disk).
  ssize_t write(const char* text, size_t length, bool newline = false);

  // How many texts were dropped since the stream last took one.
  uint64_t droppedNow();

  StandardStreamWriter(const StandardStreamWriter&) = delete;
  StandardStreamWriter& operator=(const StandardStreamWriter&) = delete;

 private:
  // One write to the pipe that does not wait: the bytes taken, or -1 with
  // errno (EAGAIN when it is full); waitOn is what to poll for room. A
  // descriptor pointed at something else since is written as it is.
  ssize_t writeOnceLocked(const char* text, size_t length, int& waitOn);
  // Writes all of text to the pipe by deadlineMs, adding the bytes taken
  // to done; false when the rest is dropped (the stream then stalls), or
  // when the pipe fails (done is then size_t(-1), errno set).
  bool writePipeLocked(const char* text, size_t length, int64_t deadlineMs, size_t& done);
  // The line about the dropped texts, once the pipe takes text again.
  void reportDropsLocked();

  const int fd_;
  // Whether fd_ was a pipe at first use.
  bool pipe_ = false;
  // The writer's own non-blocking descriptor for the pipe, on a kernel that
  // cannot write it without waiting otherwise; -1 until then.
  int ownPipeFd_ = -1;
  std::mutex lock_;
  bool stalled_ = false;
  // Whether the last text was cut inside its line.
  bool midLine_ = false;
  uint64_t dropped_ = 0;
  int64_t stalledSinceMs_ = 0;
};

}  // namespace com::veloq::logging

#endif

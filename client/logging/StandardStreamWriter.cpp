#include "logging/StandardStreamWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace com::veloq::logging {

namespace {

// What writePipeLocked leaves in done when the stream fails.
constexpr size_t kFailed = static_cast<size_t>(-1);

// A text and its newline up to this size go into a pipe in one write.
constexpr size_t kJoinedBytes = PIPE_BUF;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool samePipe(int one, int other) {
  struct stat first {};
  struct stat second {};
  return fstat(one, &first) == 0 && fstat(other, &second) == 0 && S_ISFIFO(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

StandardStreamWriter* StandardStreamWriter::of(int fd) {
  static StandardStreamWriter* const output = new StandardStreamWriter(1);
  // One pipe for both (2>&1) is one writer: one wait when it fills, and the
  // lines of both in one order.
  static StandardStreamWriter* const error = samePipe(1, 2) ? output : new StandardStreamWriter(2);
  return fd == 1 ? output : fd == 2 ? error : nullptr;
}

StandardStreamWriter::StandardStreamWriter(int fd) : fd_(fd) {
  struct stat info {};
  pipe_ = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

StandardStreamWriter::~StandardStreamWriter() {
  if (ownPipeFd_ >= 0) close(ownPipeFd_);
}

uint64_t StandardStreamWriter::droppedNow() {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

ssize_t StandardStreamWriter::write(const char* text, size_t length, bool newline) {
  const size_t total = length + (newline ? 1 : 0);
  std::lock_guard<std::mutex> guard(lock_);
  if (!pipe_) {
    // What a blocking write does, going on after short writes.
    iovec parts[2] = {{const_cast<char*>(text), length}, {const_cast<char*>("\n"), newline ? 1u : 0u}};
    int first = 0;
    size_t done = 0;
    while (done < total) {
      ssize_t written = writev(fd_, parts + first, 2 - first);
      if (written < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (written == 0) break;
      done += static_cast<size_t>(written);
      for (size_t left = static_cast<size_t>(written); left > 0 && first < 2;) {
        const size_t taken = std::min(left, parts[first].iov_len);
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
        parts[first].iov_len -= taken;
        left -= taken;
        if (parts[first].iov_len == 0) ++first;
      }
      while (first < 2 && parts[first].iov_len == 0) ++first;
    }
    return static_cast<ssize_t>(done);
  }
  if (stalled_) {
    // Only a pipe that has been read since has a free page: a line that
    // fits the rest of the last one says nothing about the reader.
    pollfd target{ownPipeFd_ >= 0 ? ownPipeFd_ : fd_, POLLOUT, 0};
    if (poll(&target, 1, 0) == 1 && (target.revents & POLLOUT) != 0) reportDropsLocked();
  }
  if (stalled_) {
    // Nothing goes in before the line about what was dropped.
    ++dropped_;
    return static_cast<ssize_t>(total);
  }
  const int64_t deadline = nowMs() + kStallGraceMs;
  size_t done = 0;
  bool whole;
  char joined[kJoinedBytes];
  if (newline && length < sizeof joined) {
    // Text and newline in one write, which a pipe takes whole or not at all.
    memcpy(joined, text, length);
    joined[length] = '\n';
    whole = writePipeLocked(joined, length + 1, deadline, done);
  } else {
    whole = writePipeLocked(text, length, deadline, done);
    if (whole && newline) whole = writePipeLocked("\n", 1, deadline, done);
  }
  if (done == kFailed) return -1;
  if (!whole) {
    ++dropped_;
    midLine_ = done > 0;
  }
  return static_cast<ssize_t>(total);
}

ssize_t StandardStreamWriter::writeOnceLocked(const char* text, size_t length, int& waitOn) {
  waitOn = fd_;
  if (ownPipeFd_ < 0) {
    iovec part{const_cast<char*>(text), length};
    const ssize_t written = pwritev2(fd_, &part, 1, -1, RWF_NOWAIT);
    if (written >= 0 || errno != EOPNOTSUPP) return written;
    struct stat info {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    if (fstat(fd_, &info) != 0 || !S_ISFIFO(info.st_mode) ||
        (ownPipeFd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      // Pointed at a file or a terminal since, or no way not to wait: the
      // blocking write it always was.
      for (;;) {
        const ssize_t blocking = ::write(fd_, text, length);
        if (blocking >= 0 || errno != EINTR) return blocking;
      }
    }
  }
  waitOn = ownPipeFd_;
  return ::write(ownPipeFd_, text, length);
}

bool StandardStreamWriter::writePipeLocked(const char* text, size_t length, int64_t deadlineMs, size_t& done) {
  for (size_t at = 0; at < length;) {
    int waitOn;
    const ssize_t written = writeOnceLocked(text + at, length - at, waitOn);
    if (written > 0) {
      at += static_cast<size_t>(written);
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) {
      done = kFailed;
      return false;
    }
    const int64_t left = deadlineMs - nowMs();
    pollfd target{waitOn, POLLOUT, 0};
    if (left > 0 && poll(&target, 1, static_cast<int>(left)) != 0) continue;
    stalled_ = true;
    stalledSinceMs_ = nowMs() - kStallGraceMs;
    return false;
  }
  return true;
}

void StandardStreamWriter::reportDropsLocked() {
  char line[256];
  const int64_t silentMs = nowMs() - stalledSinceMs_;
  const int length = snprintf(line, sizeof line, "%s%llu lines were dropped: nobody read standard %s for %lld.%03lld s\n",
                              midLine_ ? "\n" : "", static_cast<unsigned long long>(dropped_),
                              fd_ == 1 ? "output" : "error", static_cast<long long>(silentMs / 1000),
                              static_cast<long long>(silentMs % 1000));
  // Short enough to go into a pipe whole or not at all.
  int waitOn;
  if (writeOnceLocked(line, static_cast<size_t>(length), waitOn) != length) return;
  stalled_ = false;
  midLine_ = false;
  dropped_ = 0;
}

}  // namespace com::veloq::logging

// SocketUtil: the static helpers under the TCP sockets: waiting for
// readiness with poll, the time limit of a wait (WaitLimit), host-name
// look-up with a time limit (of IPv4 addresses: an IPv6 address is refused,
// naming it), the system's error texts and the hex dump lines
// of the byte trace.
//
// Time-outs are in milliseconds, 0 meaning no limit. Failures are
// SocketException (SocketException.h) or its subclasses.
//
// Thread safety: every function may be called from any thread. Name look-ups
// run one at a time in the process, on the pool "socketUtilThreadPool".
#ifndef VQCLIENT_NET_SOCKETUTIL_H
#define VQCLIENT_NET_SOCKETUTIL_H

#include <netinet/in.h>

#include <chrono>
#include <string>

namespace com::veloq {

// The result of a name look-up: zero except for the IPv4 address.
struct SockAddr {
  SockAddr();
  sockaddr_in address;
};

// The time limit of a wait that may take several calls (after a signal, or
// after a system time-out that counts in clock ticks and may end a little
// early). Measured from when this was made on the monotonic clock, so that
// neither frequent signals nor setting the system clock stretch the wait or
// cut it short.
class WaitLimit {
 public:
  // timeoutMs 0: no limit.
  explicit WaitLimit(unsigned long timeoutMs) : m_timeoutMs(timeoutMs), m_start(std::chrono::steady_clock::now()) {}
  // False once the time has passed; else true, with leftMs set to what is
  // left (0 for no limit).
  bool remaining(unsigned long& leftMs) const;

 private:
  unsigned long m_timeoutMs;
  std::chrono::steady_clock::time_point m_start;
};

class SocketUtil {
 public:
  static void init();

  // For a wait whose time passed: throws SocketTimeoutException, except
  // while the HTTP server shuts down, when it returns and the wait ends as
  // if woken.
  static void timedOut();

  // Waits until fd is readable (when read is set on entry) or writable (when
  // write is set). On return read and write tell what is ready; an error or
  // hang-up sets both and *error (when error is not null). Throws
  // SocketException "TCPSocket has been closed" for fd -1 and
  // SocketTimeoutException when the time passes, except while the HTTP
  // server shuts down: then it returns with both flags false. Other poll
  // failures return with both flags false.
  static void waitForIO(int fd, bool& read, bool& write, unsigned long timeoutMs, bool* error);

  // The same over count descriptors; the flags accumulate over all of them.
  // Returns the last descriptor of fds that reported an event, or -1. Throws
  // SocketTimeoutException when the time passes.
  static int waitForIO(int* fds, int count, bool& read, bool& write, unsigned long timeoutMs, bool* error);

  // Fills the IPv4 address of addr (nothing else of it) from a look-up of
  // host, waiting at most timeoutMs. Throws SocketException "Unable to
  // lookup zero-length hostname", "Could not resolve host <host>" or the
  // time-out text "Timeout after <ms>ms while waiting for response for name
  // lookup". A look-up that timed out goes on in the background.
  static void getHostByNameWithTimeout(sockaddr_in* addr, const char* host, unsigned long timeoutMs);

  // Stops and destroys the look-up pool, if any; a later look-up makes a new one.
  static void destroyLookupPool();

  // The system's text for errno, or for code.
  static std::string getErrorMessage();
  static std::string getErrorMessage(int code);
  static int getErrorCode();

  // Appends to buf (of size bytes, at pos, which advances) one hex dump line
  // of data[start .. start+15]: "%02x " per byte below end or three blanks,
  // three blanks, then one printable character per byte below end ('.' for
  // bytes outside 0x20..0x7e) or a blank.
  static void dumpHex(char* buf, unsigned long& pos, unsigned long size, unsigned long start, unsigned long end,
                      const char* data);
};

}  // namespace com::veloq

#endif

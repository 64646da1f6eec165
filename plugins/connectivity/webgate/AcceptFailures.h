// AcceptFailures: what the HTTP transport's listening sockets do when an
// accept fails for want of descriptors. An accept that failed with EMFILE
// or ENFILE fails again at once, as its connection still waits in the
// listening queue, and the server library's acceptor loop would spin. The
// listening socket (ListeningSocket) hands such a failure to its manager's
// AcceptFailures, which writes it once between two summaries of the
// coalesced lines, naming the descriptor limit, pauses the acceptor kPause
// so that the accept is tried ten times a second until a descriptor is
// free, and throws AcceptPaused. The pause holds no lock: the library hands
// what its acceptor throws to the process-wide ErrorHandler under a lock
// that every thread's error report takes, so the handler that the running
// managers install (Holder) only passes over an AcceptPaused, which it
// knows by its class, and hands every other failure to the handler it
// replaced.
//
// Thread safety: pause may be called from any number of acceptor threads;
// Holders may be made and destroyed on any thread.
#ifndef VQ_WEBGATE_ACCEPTFAILURES_H
#define VQ_WEBGATE_ACCEPTFAILURES_H

#include <Poco/Net/NetException.h>

#include <chrono>

#include "connectivity/sdk/Logger.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

// An accept that failed for want of descriptors, written and paced already.
class AcceptPaused : public Poco::Net::NetException {
 public:
  explicit AcceptPaused(int code) : Poco::Net::NetException("accept paused for want of descriptors", code) {}
};

class AcceptFailures {
 public:
  static constexpr std::chrono::milliseconds kPause{100};

  // Writes into log's category.
  explicit AcceptFailures(const Logger& log);
  AcceptFailures(const AcceptFailures&) = delete;
  AcceptFailures& operator=(const AcceptFailures&) = delete;

  // Whether error (an accept's errno) is a want of descriptors.
  static bool wantsDescriptors(int error) noexcept;
  // An accept failed with error, a want of descriptors: written or counted,
  // waited for kPause, and thrown as AcceptPaused.
  [[noreturn]] void pause(int error);

  // Keeps the handler that passes over AcceptPaused installed while any
  // holder lives; the last one restores the handler it replaced.
  class Holder {
   public:
    Holder();
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
  };

 private:
  const Logger log;
  com::veloq::logging::CoalescedLine lines;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif

// AcceptFailures: what the HTTP transport's servers do when an accept
// fails for want of descriptors. Their acceptor threads (the server
// library's "TCPServer: <address>") hand any failure of an accept to the
// library's process-wide ErrorHandler and try again at once; an accept
// that failed with EMFILE or ENFILE fails again at once, as its connection
// still waits in the listening queue, and the loop would spin. The handler
// that the running managers hold (Holder) writes such a failure once
// between two summaries of the coalesced lines, naming the descriptor
// limit, and pauses the acceptor thread kPause each time, so that the
// accept is tried ten times a second until a descriptor is free. Every
// other failure, and one on another thread, goes to the handler it
// replaced.
//
// Thread safety: Holders may be made and destroyed on any thread; the
// handler is called on the threads of the server library.
#ifndef VQ_WEBGATE_ACCEPTFAILURES_H
#define VQ_WEBGATE_ACCEPTFAILURES_H

#include <Poco/ErrorHandler.h>

#include <chrono>
#include <exception>

#include "connectivity/sdk/Logger.h"
#include "logging/CoalescedLine.h"

namespace Poco {
class Exception;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class AcceptFailures : public Poco::ErrorHandler {
 public:
  static constexpr std::chrono::milliseconds kPause{100};

  // Keeps the handler installed, writing into log's category (the first
  // holder's), while any holder lives; the last one restores the handler
  // it replaced.
  class Holder {
   public:
    explicit Holder(const Logger& log);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
  };

  void exception(const Poco::Exception& failure) override;
  void exception(const std::exception& failure) override;
  void exception() override;

 private:
  AcceptFailures(Poco::ErrorHandler* previous, const Logger& log);

  Poco::ErrorHandler* const previous;
  const Logger log;
  com::veloq::logging::CoalescedLine lines;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif

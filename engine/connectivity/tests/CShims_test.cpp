/*
 * Drives the two C send functions, one for each direction, with a batch of Message objects passed
 * as raw underlying-message pointers, and checks what reaches the C++ next element and which code
 * comes back. One Next object stands on the receiving side of both directions, and each test loops
 * over kShims to cover the pair. Failures come from a callable planted in Next, and the warnings
 * they cause are read from a recording tree that replaces the process-wide logger for one scope.
 */
#include "connectivity/CShims.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/Message.h"
#include "connectivity/PluginHostClasses.h"
#include "logging/ProcessLogger.h"
#include "testsupport/RecordingTree.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using Texts = std::vector<std::string>;

// The process logger is a recording tree while it lives.
class ProcessLogScope {
 public:
  ProcessLogScope() : previous_(com::veloq::transport::logger) {
    log.tree.setThreshold(LoggingService::DEBUG);
    com::veloq::transport::logger = &log.tree;
  }
  // The destructor body runs before the member log is destroyed, so the global pointer never
  // refers to a dead tree.
  ~ProcessLogScope() { com::veloq::transport::logger = previous_; }
  com::veloq::zavuvivivu::testsupport::RecordingTree log;

 private:
  com::veloq::logging::TreeLoggingService* previous_;
};

// A next element in both directions that counts messages or throws.
class Next : public internal::HostSide, public internal::TransportSide {
 public:
  std::function<void()> fail;
  size_t messages = 0;
  void sendBatchTowardsHost(Message* first, Message* end) override { take(first, end); }
  void sendBatchTowardsTransport(Message* first, Message* end) override { take(first, end); }

 private:
  void take(Message* first, Message* end) {
    if (fail) fail();
    // end is one past the last message, so a batch of three adds 3.
    messages += static_cast<size_t>(end - first);
  }
};

// Calls the shim of a direction the way a library does: with the raw
// interface pointer it was given.
using Shim = std::function<trw_error_t(Next&, trw_underlying_message_t*, trw_underlying_message_t*)>;
const std::pair<const char*, Shim> kShims[] = {
    {"towards host",
     [](Next& n, trw_underlying_message_t* f, trw_underlying_message_t* l) {
       // Next has two polymorphic bases at different addresses, so the pointer has to be that of
       // this direction's interface.
       return internal_host_side_send_fn(static_cast<internal::HostSide*>(&n), f, l);
     }},
    {"towards transport",
     [](Next& n, trw_underlying_message_t* f, trw_underlying_message_t* l) {
       return internal_transport_side_send_fn(static_cast<internal::TransportSide*>(&n), f, l);
     }},
};

TEST(CShimsTest, TheShimsPassTheLibrarysBatchToTheNextElement) {
  for (const auto& [direction, shim] : kShims) {
    SCOPED_TRACE(direction);
    Next next;
    Message batch[3];
    auto* raw = reinterpret_cast<trw_underlying_message_t*>(batch);
    EXPECT_EQ(shim(next, raw, raw + 3), 0);
    EXPECT_EQ(next.messages, 3u);
  }
}

TEST(CShimsTest, WhatTheNextElementThrowsIsLoggedAndAnsweredWithOne) {
  // The thrown int is no std::exception and has no text, so its line ends without the colon and
  // message.
  const std::pair<std::function<void()>, const char*> failures[] = {
      {[] { throw std::runtime_error("abc"); },
       "Connectivity plug-ins: Exception while sending message from a C++ plugin: abc"},
      {[] { throw 42; }, "Connectivity plug-ins: Exception while sending message from a C++ plugin"},
  };
  for (const auto& [direction, shim] : kShims) {
    for (const auto& [thrower, line] : failures) {
      SCOPED_TRACE(std::string(direction) + ": " + line);
      ProcessLogScope process;
      Next next;
      next.fail = thrower;
      Message batch[1];
      auto* raw = reinterpret_cast<trw_underlying_message_t*>(batch);
      EXPECT_EQ(shim(next, raw, raw + 1), 1);
      // Comparing the whole list also proves that there was exactly one warning.
      EXPECT_EQ(process.log.linesAt(LoggingService::WARN), Texts{line});
    }
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1

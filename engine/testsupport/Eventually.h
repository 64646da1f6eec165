// testsupport::eventually: waits for a condition that other threads (the
// engine's, a plug-in's) bring about, with a deadline instead of a fixed
// sleep:
//
//   ASSERT_TRUE(testsupport::eventually([&] { return sink.count() == 3; }));
//
// True once done() holds; false when it still does not after patience.
// done() is asked again and again on the caller's thread, yielding between.
#ifndef VQENGINE_TESTSUPPORT_EVENTUALLY_H
#define VQENGINE_TESTSUPPORT_EVENTUALLY_H

#include <chrono>
#include <functional>
#include <thread>

namespace com::veloq::zavuvivivu::testsupport {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration patience = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif

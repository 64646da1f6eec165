// A stand-in for the messaging product's bridge library, built as
// libvqov.so for the bridge's tests. Besides the two entry points it exports
// fakeOVState(), through which a test chooses how the library behaves and
// reads what was called.
#ifndef VQCLIENT_TRANSPORT_TESTS_SUPPORT_FAKEOVLIBRARY_H
#define VQCLIENT_TRANSPORT_TESTS_SUPPORT_FAKEOVLIBRARY_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace com::veloq::engine_ov {
class OVApplication;
}

namespace com::veloq::engine_ov::testing {

struct FakeOVState {
  // --- chosen by the test before init ---
  // Null: the build's expected version.
  const char* version = nullptr;
  bool nullFactory = false;
  // Non-empty: the implementation's init (resp. channelLookup) throws
  // std::runtime_error with this text.
  std::string initFailure;
  std::string lookupFailure;
  // While set, the implementation's close waits until it is cleared.
  std::atomic<bool> holdClose{false};

  // --- what happened ---
  std::mutex mutex;
  std::vector<std::string> calls;
  OVApplication* application = nullptr;
  std::string realms;
  int sessionPoolSize = 0;
  std::atomic<bool> inClose{false};
  std::atomic<int> liveImplementations{0};

  void record(const std::string& call) {
    std::lock_guard<std::mutex> held(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> recorded() {
    std::lock_guard<std::mutex> held(mutex);
    return calls;
  }
};

using FakeOVStateFunction = FakeOVState* (*)();

}  // namespace com::veloq::engine_ov::testing

#endif

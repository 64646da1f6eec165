/*
 * Answers the bridge's calls from one shared state object. The factory makes implementations whose
 * methods note calls there, and fail or wait as its fields say. fakeOVState() hands the same
 * object to the test, so a choice must be set before the call it steers.
 */
#include "FakeOVLibrary.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include "transport/OVConfiguration.h"
#include "transport/OVImpl_Interface.h"

namespace com::veloq::engine_ov::testing {
namespace {

FakeOVState state;

class FakeImplementation : public OVImpl_Interface {
 public:
  FakeImplementation() { ++state.liveImplementations; }
  ~FakeImplementation() override {
    state.record("destroyed");
    --state.liveImplementations;
  }
  void init(OVApplication* application, OVConfiguration* configuration) override {
    // Takes ownership, so the configuration is freed even when init throws below.
    std::unique_ptr<OVConfiguration> owned(configuration);
    state.record("init");
    state.application = application;
    state.realms = owned->getRNames();
    state.sessionPoolSize = owned->getSessionPoolSize();
    // Thrown last: a failed init still leaves its call, realms and pool size to be read.
    if (!state.initFailure.empty()) throw std::runtime_error(state.initFailure);
  }
  void close() override {
    // Raised before the wait, so a test can see that close has begun and then clear holdClose.
    state.inClose = true;
    while (state.holdClose) std::this_thread::yield();
    state.record("close");
    state.inClose = false;
  }
  void channelLookup(const std::string& channel, bool sending) override {
    // A failing lookup throws before it is recorded.
    if (!state.lookupFailure.empty()) throw std::runtime_error(state.lookupFailure);
    state.record("lookup " + channel + (sending ? " sending" : " receiving"));
  }
  void flushCache(const std::string& channel) override { state.record("flush [" + channel + "]"); }
};

class FakeFactory : public OVImpl_Factory {
 public:
  OVImpl_Interface* createInterface() override { return new FakeImplementation; }
};

}  // namespace
}  // namespace com::veloq::engine_ov::testing

using com::veloq::engine_ov::testing::FakeFactory;
using com::veloq::engine_ov::testing::FakeOVState;
using com::veloq::engine_ov::testing::state;

extern "C" {

__attribute__((visibility("default"))) const char* VQ_OV_Library_getVersion() {
  return state.version != nullptr ? state.version : VQ_OV_EXPECTED_VERSION;
}

__attribute__((visibility("default"))) com::veloq::engine_ov::OVImpl_Factory* VQ_OV_Library_getFactory() {
  // Owned by the library; callers must not delete it.
  static FakeFactory factory;
  return state.nullFactory ? nullptr : &factory;
}

__attribute__((visibility("default"))) FakeOVState* fakeOVState() { return &state; }
}

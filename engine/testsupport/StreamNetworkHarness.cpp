/*
 * Builds a monitor, an instance of it and a network for that instance, each from the one before,
 * and takes them down in reverse.
 */
#include "testsupport/StreamNetworkHarness.h"

#include <cstdint>

#include "streams/network/Network.h"
#include "types/Monitor.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
// Shared by all harnesses in the process, so two made first with prefix "netM" get monitors netM1
// and netM2.
unsigned monitorsMade = 0;
}  // namespace

StreamNetworkHarness::StreamNetworkHarness(const std::string& prefix, NetworkOf owner) {
  NameStore::Locker locked;
  monitor = new Monitor((prefix + std::to_string(++monitorsMade)).c_str());
  instance = std::make_unique<MThread>(monitor, &context, uint64_t{1});
  if (owner == NetworkOf::kInstance) {
    network = esq::Network::from(instance->createEsqNetwork());
  } else {
    own_ = std::make_unique<esq::Network>(*instance);
    network = own_.get();
  }
}

StreamNetworkHarness::~StreamNetworkHarness() {
  network = nullptr;
  own_.reset();
  instance.reset();
  NameStore::Locker locked;
  delete monitor;
}

}  // namespace com::veloq::zavuvivivu::testsupport

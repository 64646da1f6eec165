// testsupport::StreamNetworkHarness: a monitor instance (id 1) of a fresh
// monitor on a real context, with a stream-query network, for the tests of
// the network and its nodes. The network is the harness's own, unknown to
// the instance, or (kInstance) the instance's, which its timer runs.
//
//   StreamNetworkHarness h("netM");
//   node->activateImpl(*h.network);
//   h.network->run(*h.instance, NAN);
//
// Each harness makes its own monitor (named prefix and a number) and
// deletes it last.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMNETWORKHARNESS_H
#define VQENGINE_TESTSUPPORT_STREAMNETWORKHARNESS_H

#include <memory>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu {
class Monitor;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class StreamNetworkHarness {
 public:
  enum class NetworkOf { kHarness, kInstance };

  explicit StreamNetworkHarness(const std::string& prefix, NetworkOf owner = NetworkOf::kHarness);
  StreamNetworkHarness(const StreamNetworkHarness&) = delete;
  StreamNetworkHarness& operator=(const StreamNetworkHarness&) = delete;
  ~StreamNetworkHarness();

  Context context{"netContext"};
  Monitor* monitor = nullptr;
  std::unique_ptr<MThread> instance;
  // The harness's own network or the instance's.
  esq::Network* network = nullptr;

 private:
  std::unique_ptr<esq::Network> own_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif

// StartupInterstitial ("veloq.interstitial"): the codec that chain creation
// puts on the host side of every plug-in-library codec and transport. It
// makes a batch travelling towards the transport wait until the whole chain
// has started (a plug-in may send from its own start or from a thread it
// started), except on the thread running the start, where waiting would
// deadlock. Batches towards the host pass at once.
//
// Chain itself is declared with the classes libvqclient reads
// (connectivity/PluginHostClasses.h) and defined in Chain.cpp.
//
// Thread safety: the set-next calls run under the chain's mutex while it is
// wired, before any batch; the sends may come from any thread.
#ifndef VQENGINE_CONNECTIVITY_CHAIN_H
#define VQENGINE_CONNECTIVITY_CHAIN_H

#include <memory>

#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

class StartupInterstitial : public internal::Codec {
 public:
  static constexpr const char* kName = "veloq.interstitial";

  // chain owns the interstitial, which keeps a plain pointer back.
  explicit StartupInterstitial(const std::shared_ptr<Chain>& chain);

  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  void setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) override { nextTowardsHost = next; }
  void setNextTowardsTransport(const std::shared_ptr<internal::TransportSide>& next) override {
    nextTowardsTransport = next;
  }
  void sendBatchTowardsHost(Message* first, Message* end) override;
  // Waits for the chain's start (Chain::waitForStartComplete), then passes on.
  void sendBatchTowardsTransport(Message* first, Message* end) override;

  std::shared_ptr<internal::HostSide> nextTowardsHost;
  std::shared_ptr<internal::TransportSide> nextTowardsTransport;
  Chain* chain;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif

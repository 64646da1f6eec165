// TransportJava: a chain's transport that is a Java class. So far its
// native side: the three natives through which Java plug-in code calls back
// into its chain (com.tarnwell.connectivity.impl.veloq.PluginHostImpl:
// enableReliabilityImpl, isHostShuttingDownImpl, waitForChainStartedImpl),
// and the handles by which Java names the chain.
//
// A handle is not the chain's address: Java may call after the chain is
// gone, so the live chains are kept in a table by handle, and a handle no
// longer in it raises "Chain has been destroyed" in Java instead of reaching
// freed memory. Handle 0 stands for a plug-in made without a chain.
//
// Thread safety: the table is guarded by its own mutex; natives run on any
// Java thread. NativeImpl::init runs once, during the Java start.
#ifndef VQENGINE_CONNECTIVITY_TRANSPORTJAVA_H
#define VQENGINE_CONNECTIVITY_TRANSPORTJAVA_H

#include <cstdint>
#include <memory>

#include "connectivity/JavaShims.h"

namespace com::tarnwell::connectivity10_11_1 {

class TransportJava {
 public:
  // The chains Java may name, by handle.
  struct ChainHandles {
    // A new handle (never 0) for chain, valid until release.
    static int64_t add(const std::shared_ptr<Chain>& chain);
    static void release(int64_t handle);
    // The chain of a live handle; std::runtime_error "Chain has been
    // destroyed" otherwise.
    static std::shared_ptr<Chain> find(int64_t handle);
  };

  struct NativeImpl {
    // Registers the three natives on the PluginHostImpl class in one call;
    // JAPIException "Registering natives failed" when refused.
    static void init(const JAPI& japi, const Global<JavaAPIs::Class>& pluginHostImplClass);
    // The bodies: handle 0 raises "Cannot call <name> when using the legacy
    // constructor"; otherwise the chain's own operation.
    static void enableReliability(int direction, int64_t chain);
    static bool isHostShuttingDown(int64_t chain);
    static void waitForChainStarted(int64_t chain);
  };
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif

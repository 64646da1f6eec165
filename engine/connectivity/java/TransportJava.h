// TransportJava: a chain's transport that is a Java class (a subclass of
// com.tarnwell.connectivity.AbstractTransport), made by the Java
// connectivity loader's newTransport, and the three natives through which
// Java plug-in code calls back into its chain
// (com.tarnwell.connectivity.impl.veloq.PluginHostImpl:
// enableReliabilityImpl, isHostShuttingDownImpl, waitForChainStartedImpl),
// which name the chain by its handle (JavaChainHandles).
//
// Errors: a Java failure of the factory ends the construction with its
// mirror exception; see JavaPlugin for the rest.
//
// Thread safety: as JavaPlugin. The bindings are written once by init
// during the Java start and read without locks afterwards; natives run on
// any Java thread.
#ifndef VQENGINE_CONNECTIVITY_TRANSPORTJAVA_H
#define VQENGINE_CONNECTIVITY_TRANSPORTJAVA_H

#include <cstdint>
#include <memory>
#include <string>

#include "connectivity/java/JavaPlugin.h"

namespace com::tarnwell::connectivity10_11_1 {

class TransportJava : public JavaPlugin<TransportJava, internal::Transport> {
 public:
  // config: the plug-in's configuration as a Java map; manager: the Java
  // object of the chain manager that owns the chain, or null;
  // subscribeChannels: a Java list. chain is only named by its handle, not
  // kept.
  TransportJava(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
                const Local<JavaAPIs::Object>& config, const Global<JavaAPIs::Object>& manager,
                const std::string& defaultChannel, const Local<JavaAPIs::Object>& subscribeChannels,
                const std::shared_ptr<Chain>& chain);
  ~TransportJava() override;

  void setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) override;
  void sendBatchTowardsTransport(Message* first, Message* last) override;

  // Binds, in order: loaderClass and its static newTransport, the natives
  // on PluginHostImpl, AbstractTransport's setNextTowardsHost and
  // sendBatchTowardsTransport. A missing class or member raises the
  // wrapper's exception.
  static void init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass);

  static Global<JavaAPIs::Class> cl_class;
  static jmethodID cl_newTransport;
  static jmethodID j_setNextTowardsHost;
  static jmethodID j_sendBatchTowardsTransport;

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

 private:
  TransportJava(JavaChainHandles::Lease&& lease, const JAPI& japi, const std::string& pluginName,
                const std::string& chainId, const Local<JavaAPIs::Object>& config,
                const Global<JavaAPIs::Object>& manager, const std::string& defaultChannel,
                const Local<JavaAPIs::Object>& subscribeChannels);
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
